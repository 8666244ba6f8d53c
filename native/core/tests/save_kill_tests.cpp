// A save killed at any moment leaves the document whole: a real process saves a real file
// and is sent SIGKILL at random points of the save, hundreds of times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "file_test_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

extern char** environ;

namespace velinor {
namespace {

using Clock = std::chrono::steady_clock;

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string repeated(std::string_view line, std::size_t size) {
  std::string text;
  while (text.size() < size) text.append(line);
  return text;
}

struct Saver {
  pid_t pid = -1;
  int started = -1;  ///< read end of the child's standard output
  int go = -1;       ///< write end of the child's standard input, when it waits for a signal
};

// Starts the helper; it writes one byte to its standard output just before it saves.
Saver start_saver(const std::vector<std::string>& arguments, bool waits_for_go = false) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  int go_ends[2] = {-1, -1};
  if (waits_for_go && ::pipe2(go_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  if (waits_for_go) posix_spawn_file_actions_adddup2(&actions, go_ends[0], STDIN_FILENO);
  std::vector<char*> argv;
  std::string program = VELINOR_SAVE_HELPER;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Saver saver;
  const int spawned =
      ::posix_spawn(&saver.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (waits_for_go) ::close(go_ends[0]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    if (waits_for_go) ::close(go_ends[1]);
    throw std::runtime_error("cannot start the save helper");
  }
  saver.started = pipe_ends[0];
  saver.go = go_ends[1];
  return saver;
}

bool wait_until_saving(const Saver& saver) {
  char byte = 0;
  return ::read(saver.started, &byte, 1) == 1;
}

int finish(Saver& saver) {
  int status = 0;
  if (saver.go >= 0) ::close(saver.go);
  ::waitpid(saver.pid, &status, 0);
  ::close(saver.started);
  return status;
}

// A folder in memory when the machine has one: a kill does not lose what the kernel already
// holds, so what is proven here does not depend on flushing, and a save that does not wait on
// the disk lets hundreds of runs finish in seconds.
class ScratchFolder {
 public:
  ScratchFolder() {
    const bool in_memory = ::access("/dev/shm", W_OK | X_OK) == 0;
    std::string pattern =
        (in_memory ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
        "/velinor-kill-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = std::filesystem::canonical(pattern).string();
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  [[nodiscard]] std::string path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
  }
  std::string file(std::string_view relative, std::string_view bytes) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }

 private:
  std::string root_;
};

TEST(SaveKilled, TheDocumentIsAlwaysTheOldOrTheNewVersion) {
  ScratchFolder tree;
  // Two versions of a CRLF document: the helper sends LF text, the save writes CRLF.
  const std::string text_a = repeated("Versão A de uma linha de documentação.\n", 128 * 1024);
  const std::string text_b =
      repeated("Versão B, um pouco diferente, da mesma linha.\n", 128 * 1024);
  const auto crlf = [](const std::string& text) {
    std::string bytes;
    for (const char c : text) {
      if (c == '\n') bytes.push_back('\r');
      bytes.push_back(c);
    }
    return bytes;
  };
  const std::string version_a = crlf(text_a);
  const std::string version_b = crlf(text_b);
  tree.file("textos/a.txt", text_a);
  tree.file("textos/b.txt", text_b);
  const std::string document = tree.file("docs/guia.md", version_a);
  const std::vector<std::string> arguments = {tree.path("docs"), "guia.md",
                                              tree.path("textos/a.txt"), tree.path("textos/b.txt")};

  // How long one save takes here, so that the kills spread over the whole of it.
  std::vector<Clock::duration> durations;
  for (int i = 0; i < 5; ++i) {
    Saver saver = start_saver(arguments);
    ASSERT_TRUE(wait_until_saving(saver));
    const auto started = Clock::now();
    const int status = finish(saver);
    durations.push_back(Clock::now() - started);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(bytes_of(document), i % 2 == 0 ? version_b : version_a);
  }
  std::sort(durations.begin(), durations.end());
  const auto save_time =
      std::chrono::duration_cast<std::chrono::microseconds>(durations[durations.size() / 2]);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, save_time.count());
  int killed = 0;
  int changed = 0;
  int removed = 0;
  int kept_whole = 0;
  std::string before = bytes_of(document);
  constexpr int runs = 200;
  for (int run = 0; run < runs; ++run) {
    Saver saver = start_saver(arguments);
    ASSERT_TRUE(wait_until_saving(saver));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(saver.pid, SIGKILL);
    const int status = finish(saver);
    if (WIFSIGNALED(status)) ++killed;

    ASSERT_TRUE(std::filesystem::is_regular_file(document)) << "run " << run;
    const std::string after = bytes_of(document);
    ASSERT_TRUE(after == version_a || after == version_b)
        << "run " << run << ": a mix of " << after.size() << " bytes";
    if (after != before) ++changed;
    before = after;

    // A killed save may leave its files; opening the folder again removes what holds only
    // part of a text or repeats the document, and names the rest, each a whole version.
    const std::vector<std::string> left = testing::save_files_in(tree.path("docs"));
    platform::PosixFileSystem file_system;
    FileService service(file_system);
    const auto reopened = service.open_workspace(tree.path("docs"));
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    for (const std::string& name : testing::save_files_in(tree.path("docs"))) {
      const std::string path = tree.path("docs/" + name);
      const std::string kept = bytes_of(path);
      ASSERT_TRUE(kept == version_a || kept == version_b)
          << "run " << run << ": " << name << " kept with " << kept.size() << " bytes";
      ASSERT_TRUE(reopened->warning && reopened->warning->find(path) != std::string::npos)
          << "run " << run << ": " << name << " kept but not named";
      ++kept_whole;
      std::filesystem::remove(path);  // what the user does once they have seen it
    }
    removed += static_cast<int>(left.size());
  }
  removed -= kept_whole;
  std::printf("save of %zu bytes takes %lld us; %d of %d runs killed, %d changed the document; "
              "reopening removed %d helper files and named %d whole texts\n",
              version_a.size(), static_cast<long long>(save_time.count()), killed, runs, changed,
              removed, kept_whole);
  EXPECT_GT(killed, 0) << "every save finished before its kill: nothing was tested";
}

// Two windows on the same folder save the same document from the same version at the same
// moment: exactly one save goes through and the other is told of the conflict; the document
// holds the winner's text, never a text whose saver was told of nothing.
TEST(SaveRace, OfTwoProcessesSavingTheSameVersionExactlyOneWins) {
  ScratchFolder tree;
  const std::string text_a = repeated("Texto da janela A.\n", 256 * 1024);
  const std::string text_b = repeated("Texto da janela B, outro.\n", 256 * 1024);
  tree.file("textos/a.txt", text_a);
  tree.file("textos/b.txt", text_b);
  // A large document: the last comparison with the version read takes a while, long enough
  // for the other save to replace the document in the meantime.
  const std::string base = repeated("A versão que as duas janelas leram.\n", 4 * 1024 * 1024);
  constexpr int runs = 40;
  for (int run = 0; run < runs; ++run) {
    const std::string document = tree.file("docs/guia.md", base);
    Saver a = start_saver({"--race", tree.path("docs"), "guia.md", tree.path("textos/a.txt")},
                          true);
    Saver b = start_saver({"--race", tree.path("docs"), "guia.md", tree.path("textos/b.txt")},
                          true);
    ASSERT_TRUE(wait_until_saving(a) && wait_until_saving(b));
    ASSERT_EQ(::write(a.go, "g", 1), 1);
    ASSERT_EQ(::write(b.go, "g", 1), 1);
    const int status_a = finish(a);
    const int status_b = finish(b);
    ASSERT_TRUE(WIFEXITED(status_a) && WIFEXITED(status_b)) << "run " << run;
    const int code_a = WEXITSTATUS(status_a);
    const int code_b = WEXITSTATUS(status_b);
    ASSERT_TRUE((code_a == 0 && code_b == 10) || (code_a == 10 && code_b == 0))
        << "run " << run << ": exit codes " << code_a << " and " << code_b
        << " (0 saved, 10 conflict)";
    ASSERT_EQ(bytes_of(document), code_a == 0 ? text_a : text_b) << "run " << run;
  }
}

}  // namespace
}  // namespace velinor
