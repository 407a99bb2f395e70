// Debian's chromium, headless, as a person's browser for pictures the tools draw:
// a screenshot to PNG, or the page's DOM once its scripts ran. Each run gets a new
// empty profile; the sandbox is off only for root, where chromium refuses it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace peihost {

class HeadlessChromium {
 public:
  static bool Installed() { return std::system("command -v chromium >/dev/null") == 0; }

  // Loads Url and writes its picture, Width by Height pixels, to Png.
  static bool Screenshot(const std::string &Url, const std::string &Png, int Width, int Height) {
    return Run({"--screenshot=" + Png, "--hide-scrollbars",
                "--window-size=" + std::to_string(Width) + "," + std::to_string(Height), Url})
        .has_value();
  }
  // The DOM of Url after its scripts ran, as chromium prints it, laid out in a
  // window of Width by Height pixels (what lies outside it is no hit for the page).
  static std::optional<std::string> Dom(const std::string &Url, int Width, int Height) {
    return Run({"--dump-dom",
                "--window-size=" + std::to_string(Width) + "," + std::to_string(Height), Url});
  }

 private:
  static std::optional<std::string> Run(std::vector<std::string> Words) {
    char Template[] = "/tmp/peihost-chromium-XXXXXX";
    const std::string Profile = mkdtemp(Template);
    const std::string Out = Profile + ".out";
    std::vector<std::string> Argv = {"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + Profile};
    if (geteuid() == 0) Argv.push_back("--no-sandbox");
    Argv.insert(Argv.end(), Words.begin(), Words.end());
    std::vector<char *> Pointers;
    for (std::string &Word : Argv) Pointers.push_back(Word.data());
    Pointers.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t Pid = -1;
    const bool Started =
        posix_spawnp(&Pid, "chromium", &Actions, nullptr, Pointers.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&Actions);
    std::optional<std::string> Result;
    if (Started) {
      // A loaded host takes a while to start a browser; a hung one is ended.
      const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      int Raw = 0;
      bool Ended = false;
      while (!Ended && std::chrono::steady_clock::now() < Deadline) {
        if (waitpid(Pid, &Raw, WNOHANG) == Pid) {
          Ended = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      if (!Ended) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &Raw, 0);
        ADD_FAILURE() << "chromium did not finish within 90 s";
      } else if (WIFEXITED(Raw) && WEXITSTATUS(Raw) == 0) {
        Result = Slurp(Out);
      } else {
        ADD_FAILURE() << "chromium ended with status " << Raw;
      }
    } else {
      ADD_FAILURE() << "cannot start chromium";
    }
    unlink(Out.c_str());
    std::system(("rm -rf '" + Profile + "'").c_str());
    return Result;
  }
  static std::string Slurp(const std::string &Path) {
    std::string Text;
    if (FILE *File = std::fopen(Path.c_str(), "rb")) {
      char Buffer[4096];
      size_t Got;
      while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Text.append(Buffer, Got);
      std::fclose(File);
    }
    return Text;
  }
};

}  // namespace peihost
