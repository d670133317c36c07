/*
 * Locates the build's fixtures through environment variables and reads them whole as bytes, and
 * gives Win32 helpers to write files, test for a path, and make and remove a scratch folder. A
 * missing variable or unreadable file marks the current test failed through EXPECT but still
 * returns an empty string, so the caller goes on. MakeTempFolder and RemoveFolder are used as a
 * pair around each test.
 */
#include "tests/server/update/update_fixtures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zavtor {

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
  // returns a value; a null from getenv becomes "" so callers can concatenate it.
  EXPECT_NE(value, nullptr) << name << " is not set";
  return value ? value : "";
}

std::string ReadOrFail(const std::string& path) {
  std::string data;
  EXPECT_TRUE(ReadWholeFile(path, data)) << path;
  return data;
}

}  // namespace

std::string FixturePath(const char* name) {
  // When the variable is unset the prefix is empty, so the result is just a backslash and the
  // name, and ReadOrFail then reports a second failure.
  return FromEnvironment("ZAVTOR_UPDATE_FIXTURES") + "\\" + name;
}

std::string ReadFixture(const char* name) { return ReadOrFail(FixturePath(name)); }
std::string ReadManagerV12() { return ReadOrFail(FromEnvironment("ZAVTOR_SERVER_V12_EXE")); }
std::string ReadManagerV13() { return ReadOrFail(FromEnvironment("ZAVTOR_SERVER_V13_EXE")); }

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Binary mode keeps NUL bytes and CR LF pairs unchanged, and assign replaces whatever out held
  // before.
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // trunc drops earlier content; a failed open or write leaves the stream failed, which the return
  // reports.
  file.write(data.data(), std::streamsize(data.size()));
  return bool(file);
}

bool FileExists(const std::string& path) {
  // True for folders as well as files.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string MakeTempFolder(const char* prefix) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  char folder[MAX_PATH];
  // Counting up from the tick count, with the process id in the name, avoids clashes; an existing
  // name tries the next number, and any other error gives "". GetTempPathA's result ends in a
  // backslash, so e.g. "<temp>zavtor_update_manager_4100_5000".
  for (unsigned i = GetTickCount();; ++i) {
    wsprintfA(folder, "%s%s_%u_%u", base, prefix, unsigned(GetCurrentProcessId()), i);
    if (CreateDirectoryA(folder, nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
}

void RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Entries are removed with DeleteFileA, so the folder is meant to hold plain files; "." and
      // ".." are skipped.
      if (name != "." && name != "..") DeleteFileA((folder + "\\" + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Runs even when the search found nothing, so an empty folder is removed too.
  RemoveDirectoryA(folder.c_str());
}

}  // namespace zavtor
