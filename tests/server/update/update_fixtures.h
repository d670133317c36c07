// The update tests' fixtures: the signed and unsigned Manager copies that the
// build made, read whole, and small file helpers.
#pragma once
#include <string>

namespace zavtor {

// A built fixture, e.g. "signed_v13_test_update_key.exe"; fails the test and
// returns "" when missing.
std::string ReadFixture(const char* name);
// The Manager copies themselves (unsigned).
std::string ReadManagerV12();
std::string ReadManagerV13();
std::string FixturePath(const char* name);

bool ReadWholeFile(const std::string& path, std::string& out);
bool WriteWholeFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
// A fresh empty folder under the temporary folder.
std::string MakeTempFolder(const char* prefix);
void RemoveFolder(const std::string& folder);

}  // namespace zavtor
