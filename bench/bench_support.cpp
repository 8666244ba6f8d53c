#include "bench_support.h"

#include "velinor/file_service.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velinor::bench {

std::string corpus_manual() {
  const char* corpus = std::getenv("VELINOR_CORPUS");
  std::ifstream manual(std::string(corpus != nullptr ? corpus : VELINOR_CORPUS_DIR) +
                           "/large-markdown/rclone-MANUAL.md",
                       std::ios::binary);
  std::stringstream source;
  source << manual.rdbuf();
  if (source.str().empty()) {
    std::fprintf(stderr, "the large-markdown corpus is missing\n");
    std::exit(1);
  }
  return source.str();
}

std::string document_of_size(const std::string& source, std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() + source.size() <= size) text += source;
  const std::size_t cut = source.rfind('\n', size - text.size());
  if (cut != std::string::npos) text.append(source, 0, cut + 1);
  return text;
}

std::uint64_t open_scratch_workspace(FileService& service, const std::string& folder) {
  const auto workspace = service.open_workspace(folder);
  if (!workspace || !service.activate_workspace(workspace->id)) {
    std::fprintf(stderr, "cannot open the scratch folder\n");
    std::exit(1);
  }
  return workspace->id;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velinor-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern).string();
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void run_shell(const std::string& command) {
  if (std::system(("exec >/dev/null; " + command).c_str()) != 0) {
    std::fprintf(stderr, "baseline failed: %s\n", command.c_str());
    std::abort();
  }
}

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
  // With repetitions the median stands for the benchmark; otherwise its one run does.
  for (const Run& run : runs) {
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (!median && (run.run_type != Run::RT_Iteration || run.iterations == 0)) continue;
    const std::string& name = run.run_name.function_name;
    if (!median && medians_.contains(name)) continue;
    if (median) medians_.insert(name);
    seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }
  ConsoleReporter::ReportRuns(runs);
}

double RecordingReporter::seconds(const std::string& name) const {
  const auto found = seconds_.find(name);
  return found == seconds_.end() ? 0 : found->second;
}

void print_ratios(const RecordingReporter& reporter, const std::vector<RatioLine>& lines) {
  std::printf("\n");
  for (const RatioLine& line : lines) {
    const double ours = reporter.seconds(line.operation);
    const double base = reporter.seconds(line.baseline);
    if (ours == 0 || base == 0) continue;
    std::printf("%-40s %9.2f ms   baseline %9.2f ms   ratio %5.2fx   (aim %.1fx)\n",
                line.operation.c_str(), ours * 1e3, base * 1e3, ours / base, line.aim);
  }
  std::fflush(stdout);
}

}  // namespace velinor::bench
