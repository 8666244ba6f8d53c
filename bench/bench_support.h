#pragma once
// What every benchmark program here shares: a scratch folder, running a baseline command,
// and printing each measured operation's ratio to its baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velinor {
class FileService;
}

namespace velinor::bench {

/// The text of a real, large manual from the third-party corpus (VELINOR_CORPUS names the
/// corpus when the checkout has no ../shared/corpus beside it). Exits when it is missing.
std::string corpus_manual();

/// Real documentation text repeated up to `size` bytes, cut at a line end so it stays UTF-8.
std::string document_of_size(const std::string& source, std::size_t size);

/// Opens and activates `folder` as the service's workspace and returns its id. Exits when
/// that fails, since nothing can be measured then.
std::uint64_t open_scratch_workspace(FileService& service, const std::string& folder);

/// A fresh folder under the temporary folder, removed when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Runs `/bin/sh -c command` with its output thrown away; aborts when it fails, since a
/// baseline that did not run would make every ratio meaningless.
void run_shell(const std::string& command);

/// Quotes a path for the shell.
std::string shell_quoted(const std::string& text);

/// The console reporter that also remembers the mean real time of every benchmark.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  /// Seconds per iteration of the benchmark named exactly `name`, or 0 if it did not run.
  [[nodiscard]] double seconds(const std::string& name) const;

 private:
  std::map<std::string, double> seconds_;
  std::set<std::string> medians_;
};

/// Prints "name: X ms, baseline Y ms, ratio R (aim A)" for each pair.
struct RatioLine {
  std::string operation;
  std::string baseline;
  double aim = 0;
};
void print_ratios(const RecordingReporter& reporter, const std::vector<RatioLine>& lines);

}  // namespace velinor::bench
