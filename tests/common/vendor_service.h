#pragma once
// Starts the stand-in vendor service (tests/vendor/support/vendor_service.py)
// on 127.0.0.1 with a free port and a scratch folder, and stops it again.
// Tests write the answers into the folder and read the recorded requests.
//
// Under Wine the service is a Linux process that a Windows program cannot
// start: ctest starts one before the vendor tests and stops it after them
// (tests/vendor/support/vendor_service_ctl.sh), and names its folder in
// QIHE_VENDOR_SERVICE_DIR. Each VendorService then empties that folder (all
// but the port file), so every test finds the service as if fresh.

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/client_order.h"
#ifndef _WIN32
#include "common/temp_dir.h"

extern char** environ;
#endif

namespace qihe::testing {

class VendorService {
 public:
#ifdef _WIN32
  VendorService() {
    const char* dir = std::getenv("QIHE_VENDOR_SERVICE_DIR");
    if (dir == nullptr || *dir == '\0') return;
    dir_ = dir;
    Empty();
    std::ifstream in(dir_ + "/port");
    std::getline(in, port_);
  }
  ~VendorService() { Empty(); }
#else
  VendorService() {
    std::string script = QIHE_TEST_SOURCE_DIR "/tests/vendor/support/vendor_service.py";
    std::string python = "python3";
    std::string dirFlag = "--dir";
    std::string dir = dir_;
    char* argv[] = {python.data(), script.data(), dirFlag.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = 0;
    ::posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && pid_ && port_.empty(); ++i) {
      std::ifstream in(dir_ + "/port");
      std::getline(in, port_);
      if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~VendorService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
#endif
  VendorService(const VendorService&) = delete;
  VendorService& operator=(const VendorService&) = delete;

  bool Running() const { return !port_.empty(); }
  std::string Host() const { return "127.0.0.1:" + port_; }
  std::string Port() const { return port_; }

  // Writes a file the service answers with: "ad.json", "notice.json" or an image name.
  void Serve(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  // Puts the service in hostile modes, e.g. {"notice silent", "img endless"}
  // (see vendor_service.py); {} makes it well-behaved again.
  void SetModes(const std::vector<std::string>& lines) const {
    std::ofstream out(dir_ + "/modes.tmp");
    for (const std::string& line : lines) out << line << "\n";
    out.close();
    std::rename((dir_ + "/modes.tmp").c_str(), (dir_ + "/modes").c_str());
  }

  // Forgets the requests recorded so far.
  void ClearRecords() const {
    std::remove((dir_ + "/requests.txt").c_str());
    std::remove((dir_ + "/ended.txt").c_str());
  }

  // For each request the service is done with (answered, or the client went
  // away): its path and the seconds from its arrival to that moment.
  struct Ended {
    std::string path;
    double seconds = 0;
  };
  std::vector<Ended> EndedRequests() const {
    std::ifstream in(dir_ + "/ended.txt");
    std::vector<Ended> ended;
    Ended e;
    while (in >> e.path >> e.seconds) ended.push_back(e);
    return ended;
  }

  // The heads of the recorded requests (request line and header lines, each
  // ending in CRLF), in the order received.
  std::vector<std::string> Requests() const {
    std::ifstream in(dir_ + "/requests.txt", std::ios::binary);
    const std::string all(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> heads;
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find("\r\n\r\n", start);
      if (end == std::string::npos) break;
      const std::string head = InClientOrder(all.substr(start, end + 4 - start));
      heads.push_back(head.substr(0, head.size() - 2));
      start = end + 4;
    }
    return heads;
  }

 private:
#ifdef _WIN32
  // Everything in the folder but the port file goes.
  void Empty() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
      if (entry.path().filename() != "port") std::filesystem::remove_all(entry.path(), ec);
    }
  }

  std::string dir_;
#else
  TempDir tempDir_;
  std::string dir_ = tempDir_.path();
  pid_t pid_ = 0;
#endif
  std::string port_;
};

}  // namespace qihe::testing
