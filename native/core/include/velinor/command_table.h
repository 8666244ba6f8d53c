#pragma once
// The command table: one row per command with its decoder and operation, and where the work
// runs. The table decodes nothing but the outer JSON object; each row decodes its own keys
// through CommandArguments, runs its operation and turns the outcome into a reply.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/command_arguments.h"
#include "velinor/command_dispatcher.h"
#include "velinor/expected.h"
#include "velinor/records.h"
#include "velinor/worker_pool.h"

namespace velinor {

/// The rejection after an operation ended abnormally (an exception escaped it).
inline constexpr std::string_view generic_failure_text =
    "Não foi possível concluir a operação de leitura.";
/// The same for save_document, as the message of a CommandError with code "io".
inline constexpr std::string_view generic_save_failure_text =
    "Não foi possível concluir o salvamento. Seu rascunho foi preservado.";
inline constexpr std::string_view unavailable_feature_text =
    "Este recurso ainda não está disponível nesta versão.";

/// How a command rejects: a bare JSON string, or a CommandError object (save_document).
enum class RejectionForm { text, command_error };

/// Where a command's operation runs.
enum class Lane {
  worker,   ///< the shared pool of workers
  waiting,  ///< a thread of its own: the operation waits for the window's thread (a dialog),
            ///< or must answer at once however busy the workers are
};

struct CommandRow {
  std::string name;
  RejectionForm rejection = RejectionForm::text;
  Lane lane = Lane::worker;
  /// Decodes the row's keys and runs the operation. May throw; the table answers an escaping
  /// exception with the generic rejection.
  std::function<CommandReply(CommandArguments&)> run;
};

class CommandTable final : public CommandDispatcher {
 public:
  /// `workers` threads serve the rows of Lane::worker.
  explicit CommandTable(std::vector<CommandRow> rows, std::size_t workers = default_workers());
  /// Waits for every call in flight to settle.
  ~CommandTable() override = default;

  [[nodiscard]] bool has(std::string_view name) const override;
  void dispatch(std::string_view name, std::string args_json, ReplySink settle) override;

  /// Decodes and runs one call on the calling thread; what dispatch does on a worker.
  [[nodiscard]] CommandReply run(std::string_view name, std::string_view args_json) const;

  [[nodiscard]] static std::size_t default_workers();

 private:
  [[nodiscard]] const CommandRow* find(std::string_view name) const;

  std::vector<CommandRow> rows_;
  WorkerPool pool_;  // last: joined before the rows go away
};

// Building replies.
/// `json` is the result's JSON text.
[[nodiscard]] CommandReply result_reply(std::string json);
[[nodiscard]] CommandReply bytes_reply(std::string bytes);
[[nodiscard]] CommandReply text_rejection(std::string_view message);
[[nodiscard]] CommandReply error_rejection(const CommandError& error);
/// The rejection of a decoding failure in the row's form (code "invalid" for a CommandError).
[[nodiscard]] CommandReply argument_rejection(RejectionForm form, std::string_view message);

}  // namespace velinor
