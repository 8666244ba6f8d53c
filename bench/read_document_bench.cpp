// read_document of a 1 MiB and a 32 MiB document, from the call to the reply serialised as
// it goes to the page, against `sha256sum` of the same file.
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bench_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace {

using velinor::bench::ScratchFolder;

// Real documentation text repeated up to `size` bytes, cut at a line end so it stays UTF-8.
std::string document_of_size(const std::string& source, std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() + source.size() <= size) text += source;
  const std::size_t cut = source.rfind('\n', size - text.size());
  if (cut != std::string::npos) text.append(source, 0, cut + 1);
  return text;
}

// The payload's JSON form as the command layer writes it (keys in this order).
std::string reply_text(velinor::DocumentPayload&& payload) {
  nlohmann::ordered_json json;
  json["path"] = std::move(payload.path);
  json["name"] = std::move(payload.name);
  json["content"] = std::move(payload.content);
  json["byteLength"] = payload.byte_length;
  json["revision"] = payload.revision;
  return json.dump();
}

}  // namespace

int main(int argc, char** argv) {
  // VELINOR_CORPUS names the corpus when the checkout has no ../shared/corpus beside it.
  const char* corpus = std::getenv("VELINOR_CORPUS");
  std::ifstream manual(std::string(corpus != nullptr ? corpus : VELINOR_CORPUS_DIR) +
                           "/large-markdown/rclone-MANUAL.md",
                       std::ios::binary);
  std::stringstream source;
  source << manual.rdbuf();
  if (source.str().empty()) {
    std::fprintf(stderr, "the large-markdown corpus is missing\n");
    return 1;
  }

  ScratchFolder folder;
  const struct {
    const char* label;
    std::size_t size;
  } sizes[] = {{"1MiB", 1u << 20}, {"32MiB", velinor::document_size_limit}};
  for (const auto& s : sizes) {
    std::ofstream(folder.path() + "/doc-" + s.label + ".md", std::ios::binary)
        << document_of_size(source.str(), s.size);
  }

  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const auto workspace = service.open_workspace(folder.path());
  if (!workspace || !service.activate_workspace(workspace->id)) {
    std::fprintf(stderr, "cannot open the scratch folder\n");
    return 1;
  }
  const std::uint64_t id = workspace->id;

  std::vector<velinor::bench::RatioLine> lines;
  for (const auto& s : sizes) {
    const std::string name = std::string("doc-") + s.label + ".md";
    const std::string operation = std::string("read_document/") + s.label;
    const std::string baseline = std::string("sha256sum/") + s.label;
    benchmark::RegisterBenchmark(operation.c_str(),
                                 [&service, id, name](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto payload = service.read_document(id, name);
                                     if (!payload) {
                                       state.SkipWithError(payload.error().c_str());
                                       return;
                                     }
                                     benchmark::DoNotOptimize(reply_text(std::move(*payload)));
                                   }
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((operation + "/unserialised").c_str(),
                                 [&service, id, name](benchmark::State& state) {
                                   for (auto _ : state)
                                     benchmark::DoNotOptimize(service.read_document(id, name));
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    const std::string command =
        "sha256sum " + velinor::bench::shell_quoted(folder.path() + "/" + name);
    benchmark::RegisterBenchmark(baseline.c_str(),
                                 [command](benchmark::State& state) {
                                   for (auto _ : state) velinor::bench::run_shell(command);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    lines.push_back({operation, baseline, 1.5});
    lines.push_back({operation + "/unserialised", baseline, 1.5});
  }

  benchmark::Initialize(&argc, argv);
  velinor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  velinor::bench::print_ratios(reporter, lines);
  benchmark::Shutdown();
  return 0;
}
