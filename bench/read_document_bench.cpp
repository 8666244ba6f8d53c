// read_document of a 1 MiB and a 32 MiB document, from the call to the reply serialised as
// it goes to the page, against `sha256sum` of the same file.
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "bench_support.h"
#include "velinor/commands.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace {

using velinor::bench::ScratchFolder;

// A desktop that offers nothing: read_document needs none of it.
class NoDesktop final : public velinor::HostServices {
 public:
  velinor::expected<std::optional<std::string>, std::string> choose_path(
      velinor::DialogKind, const std::string&) override {
    return std::optional<std::string>();
  }
  velinor::expected<void, std::string> print_document() override { return {}; }
  velinor::expected<void, std::string> close_window() override { return {}; }
  velinor::expected<void, std::string> open_uri(const std::string&) override { return {}; }
};

// One call as the page makes it: dispatched to a worker, answered with the reply's text.
velinor::CommandReply call(velinor::CommandDispatcher& commands, const std::string& args) {
  std::promise<velinor::CommandReply> settled;
  auto reply = settled.get_future();
  commands.dispatch("read_document", args,
                    [&settled](velinor::CommandReply r) { settled.set_value(std::move(r)); });
  return reply.get();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = velinor::bench::corpus_manual();

  ScratchFolder folder;
  const struct {
    const char* label;
    std::size_t size;
  } sizes[] = {{"1MiB", 1u << 20}, {"32MiB", velinor::document_size_limit}};
  for (const auto& s : sizes) {
    std::ofstream(folder.path() + "/doc-" + s.label + ".md", std::ios::binary)
        << velinor::bench::document_of_size(source, s.size);
  }

  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const std::uint64_t id = velinor::bench::open_scratch_workspace(service, folder.path());
  velinor::InputState input(velinor::workspace_opener(service), velinor::process_argument_source());
  NoDesktop desktop;
  const auto commands = velinor::make_command_table(service, input, desktop);

  std::vector<velinor::bench::RatioLine> lines;
  for (const auto& s : sizes) {
    const std::string name = std::string("doc-") + s.label + ".md";
    const std::string operation = std::string("read_document/") + s.label;
    const std::string baseline = std::string("sha256sum/") + s.label;
    const std::string args =
        R"({"workspaceId":)" + std::to_string(id) + R"(,"path":")" + name + R"("})";
    benchmark::RegisterBenchmark(operation.c_str(),
                                 [&commands, args](benchmark::State& state) {
                                   for (auto _ : state) {
                                     const auto reply = call(*commands, args);
                                     if (reply.kind != velinor::CommandReply::Kind::result) {
                                       state.SkipWithError(reply.body.c_str());
                                       return;
                                     }
                                     benchmark::DoNotOptimize(reply.body.data());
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
