// What jq, as a script would run it, makes of a tool's JSON: Filter (jq -e, so
// false and null fail) over Json, every line one value with Slurp (jq -s).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace peihost {

inline testing::AssertionResult JqHolds(const std::string &Json, const std::string &Filter,
                                        bool Slurp = false) {
  const std::string Base = testing::TempDir() + "/jq-" + std::to_string(getpid());
  const std::string Input = Base + ".json", Program = Base + ".jq";
  for (const auto &[Path, Text] : {std::pair{Input, Json}, std::pair{Program, Filter}}) {
    std::FILE *File = std::fopen(Path.c_str(), "w");
    if (!File) return testing::AssertionFailure() << "cannot write " << Path;
    std::fwrite(Text.data(), 1, Text.size(), File);
    std::fclose(File);
  }
  const std::string Command =
      std::string("jq -e ") + (Slurp ? "-s " : "") + "-f " + Program + " " + Input + " 2>&1";
  std::string Said;
  std::FILE *Jq = popen(Command.c_str(), "r");
  if (!Jq) return testing::AssertionFailure() << "cannot run jq";
  char Buffer[4096];
  for (size_t Got; (Got = std::fread(Buffer, 1, sizeof Buffer, Jq)) > 0;) Said.append(Buffer, Got);
  const int Status = pclose(Jq);
  unlink(Input.c_str());
  unlink(Program.c_str());
  if (Status == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "jq " << (Slurp ? "-s " : "") << "'" << Filter << "' said: " << Said << "on:\n"
         << Json;
}

}  // namespace peihost
