#include "console.h"

#include "application.h"

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "velinor/command_arguments.h"
#include "velinor/command_table.h"
#include "velinor/commands.h"
#include "velinor/file_service.h"
#include "velinor/host_services.h"
#include "velinor/input_state.h"
#include "velinor/platform/file_system.h"
#include "velinor/workspace_watch.h"

namespace velinor {

namespace {

using nlohmann::json;

/// Without a window there is no dialog, no print and nothing to close; and a console run by
/// a script must not start a browser.
class ConsoleHost final : public HostServices {
 public:
  expected<std::optional<std::string>, std::string> choose_path(DialogKind, const std::string&) override {
    return unexpected(std::string("O diálogo de seleção não está disponível no modo console."));
  }
  expected<void, std::string> print_document() override {
    return unexpected(std::string("A impressão não está disponível no modo console."));
  }
  expected<void, std::string> close_window() override {
    return unexpected(std::string("Não há janela para fechar no modo console."));
  }
  expected<void, std::string> open_uri(const std::string&) override {
    return unexpected(std::string("O navegador não é aberto no modo console."));
  }
};

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  if (i < bytes.size()) {
    auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string quoted(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

/// Writes whole lines from any thread and knows how many replies are still to come.
class ReplyWriter {
 public:
  explicit ReplyWriter(std::ostream& out) : out_(out) {}

  void line(const std::string& text) {
    const std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }

  void expect_one() {
    const std::lock_guard lock(mutex_);
    ++pending_;
  }

  void reply(const std::string& text) {
    const std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
    --pending_;
    if (pending_ == 0) drained_.notify_all();
  }

  void wait_for_all() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable drained_;
  std::size_t pending_ = 0;
};

/// `{"id":ID,` or `{` when the request carried no id.
std::string reply_start(const std::optional<std::string>& id) {
  return id ? "{\"id\":" + *id + "," : "{";
}

std::string reply_line(const std::optional<std::string>& id, const CommandReply& reply) {
  switch (reply.kind) {
    case CommandReply::Kind::result:
      return reply_start(id) + "\"ok\":" + reply.body + "}";
    case CommandReply::Kind::bytes:
      return reply_start(id) + "\"ok\":{\"base64\":\"" + base64(reply.body) + "\"}}";
    case CommandReply::Kind::rejection:
      break;
  }
  return reply_start(id) + "\"error\":" + reply.body + "}";
}

std::string error_line(const std::optional<std::string>& id, std::string_view message) {
  return reply_start(id) + "\"error\":" + quoted(message) + "}";
}

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

int run_console(std::istream& in, std::ostream& out, std::size_t startup_index) {
  Application application(startup_index);
  ConsoleHost host;
  ReplyWriter writer(out);
  // A stream tied to `out` would flush it before every read, from this thread and outside
  // the writer's lock, while workers write replies.
  in.tie(nullptr);
  // Declared after the writer, so it stops watching before the writer goes.
  WorkspaceWatch watch([&writer](const std::string& payload) {
    writer.line("{\"event\":\"workspace-changed\",\"payload\":" + payload + "}");
  });
  application.follow_activations(watch);
  {
    // Declared after the writer, so the table (and its workers) is gone before it.
    const auto table = application.command_table(host);

    std::string line;
    while (std::getline(in, line)) {
      if (blank(line)) continue;
      // One level for the request itself around the arguments.
      const json request = json_nesting_within(line, max_json_nesting + 1)
                               ? json::parse(line, nullptr, /*allow_exceptions=*/false)
                               : json(json::value_t::discarded);
      if (!request.is_object()) {
        writer.line(
            error_line(std::nullopt, "Linha inválida: cada linha deve ser um objeto JSON."));
        continue;
      }
      std::optional<std::string> id;
      if (const auto found = request.find("id"); found != request.end()) {
        id = found->dump(-1, ' ', false, json::error_handler_t::replace);
      }

      if (const auto drop = request.find("drop"); drop != request.end()) {
        std::vector<std::string> paths;
        const bool all_text =
            drop->is_array() &&
            std::all_of(drop->begin(), drop->end(), [](const json& p) { return p.is_string(); });
        if (!all_text) {
          writer.line(error_line(id, "\"drop\" deve ser uma lista de caminhos."));
          continue;
        }
        for (const auto& path : *drop) paths.push_back(path.get<std::string>());
        // Exactly what the window's drop handler does: record first, then announce.
        if (const auto payload = application.input().record_drop(paths)) {
          writer.line("{\"event\":\"paths-dropped\",\"payload\":" + *payload + "}");
        }
        continue;
      }

      const auto command = request.find("command");
      if (command == request.end() || !command->is_string()) {
        writer.line(error_line(id, "Linha inválida: falta o texto \"command\"."));
        continue;
      }
      const auto name = command->get<std::string>();
      if (!table->has(name)) {
        writer.line(error_line(id, "Comando desconhecido: \"" + name + "\"."));
        continue;
      }
      const auto args = request.find("args");
      // A command without arguments may leave "args" out; anything else sent is judged by
      // the command's own decoding.
      std::string args_text = args == request.end() ? "{}" : args->dump();
      writer.expect_one();
      table->dispatch(name, std::move(args_text),
                      [&writer, id](CommandReply reply) { writer.reply(reply_line(id, reply)); });
    }
    writer.wait_for_all();
  }
  return 0;
}

}  // namespace velinor
