// update_server.exe: the loopback stand-in for the update host, for trying
// the self-update by hand.
//   update_server.exe [--port N] [--version TEXT] [--file SIGNED.exe]
//                     [--version-answer MODE] [--download-answer MODE]
// MODE is normal, noheader, slow, silent, garbage, error, endless or refuse.
// It serves until a line is read from its standard input (or it ends).
// Point the Manager at it with the settings values "update_host" = 127.0.0.1
// and "update_port" = N.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/update_server/loopback_update_server.h"

namespace {

bool ParseMode(const char* text, zavtor::ServedAnswer& out) {
  using zavtor::ServedAnswer;
  struct Row {
    const char* name;
    ServedAnswer answer;
  } rows[] = {{"normal", ServedAnswer::kNormal},   {"noheader", ServedAnswer::kNoHeader},
              {"slow", ServedAnswer::kSlow},       {"silent", ServedAnswer::kSilent},
              {"garbage", ServedAnswer::kGarbage}, {"error", ServedAnswer::kErrorPage},
              {"endless", ServedAnswer::kEndless}, {"refuse", ServedAnswer::kRefuse}};
  for (const Row& row : rows) {
    if (std::strcmp(text, row.name) == 0) {
      out = row.answer;
      return true;
    }
  }
  return false;
}

bool ReadWholeFile(const char* path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zavtor::UpdateServerConfig config;
  config.version.body = "1.0.0.1";
  config.logRequests = true;
  long port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* key = argv[i];
    const char* value = argv[i + 1];
    bool ok = true;
    if (std::strcmp(key, "--port") == 0) {
      char* end = nullptr;
      port = std::strtol(value, &end, 10);
      ok = *end == '\0' && port >= 0 && port <= 65535;
    } else if (std::strcmp(key, "--version") == 0) {
      config.version.body = value;
    } else if (std::strcmp(key, "--file") == 0) {
      ok = ReadWholeFile(value, config.download.body);
    } else if (std::strcmp(key, "--version-answer") == 0) {
      ok = ParseMode(value, config.version.answer);
    } else if (std::strcmp(key, "--download-answer") == 0) {
      ok = ParseMode(value, config.download.answer);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bad option %s %s\n", key, value);
      return 2;
    }
  }
  zavtor::LoopbackUpdateServer server;
  if (!server.Start(config, uint16_t(port))) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof(line), stdin)) {
    // No console input to wait for: serve until ended.
    Sleep(INFINITE);
  }
  server.Stop();
  std::printf("served %d version and %d download request(s)\n", server.versionRequests(),
              server.downloadRequests());
  return 0;
}
