#include "velinor/command_table.h"

#include <algorithm>
#include <thread>

#include "velinor/record_json.h"

namespace velinor {

namespace {

CommandReply abnormal_end(RejectionForm form) {
  if (form == RejectionForm::command_error) {
    return error_rejection({ErrorCode::io, std::string(generic_save_failure_text)});
  }
  return text_rejection(generic_failure_text);
}

}  // namespace

CommandReply result_reply(std::string json) {
  return {CommandReply::Kind::result, std::move(json)};
}

CommandReply bytes_reply(std::string bytes) {
  return {CommandReply::Kind::bytes, std::move(bytes)};
}

CommandReply text_rejection(std::string_view message) {
  return {CommandReply::Kind::rejection, json_text(message)};
}

CommandReply error_rejection(const CommandError& error) {
  return {CommandReply::Kind::rejection, json_text(error)};
}

CommandReply argument_rejection(RejectionForm form, std::string_view message) {
  if (form == RejectionForm::command_error) {
    return error_rejection({ErrorCode::invalid, std::string(message)});
  }
  return text_rejection(message);
}

std::size_t CommandTable::default_workers() {
  // Reads mostly wait on the disk, so a few more threads than cores keep the page responsive.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

CommandTable::CommandTable(std::vector<CommandRow> rows, std::size_t workers)
    : rows_(std::move(rows)), pool_(workers) {}

const CommandRow* CommandTable::find(std::string_view name) const {
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [name](const CommandRow& row) { return row.name == name; });
  return found == rows_.end() ? nullptr : &*found;
}

bool CommandTable::has(std::string_view name) const {
  return find(name) != nullptr;
}

CommandReply CommandTable::run(std::string_view name, std::string_view args_json) const {
  const CommandRow* row = find(name);
  if (row == nullptr) {
    return text_rejection("Comando desconhecido: \"" + std::string(name) + "\".");
  }
  try {
    auto arguments = CommandArguments::parse(row->name, args_json);
    if (!arguments) return argument_rejection(row->rejection, arguments.error());
    return row->run(*arguments);
  } catch (...) {
    // The abnormal end of an operation: the program goes on, and any lock the operation
    // held is now damaged and answers its later users itself.
    return abnormal_end(row->rejection);
  }
}

void CommandTable::dispatch(std::string_view name, std::string args_json, ReplySink settle) {
  const CommandRow* row = find(name);
  auto job = [this, command = std::string(name), args = std::move(args_json),
              settle = std::move(settle)]() noexcept {
    CommandReply reply;
    try {
      reply = run(command, args);
    } catch (...) {
      // Only building the generic reply itself can get here (out of memory).
      reply = {CommandReply::Kind::rejection,
               "\"Não foi possível concluir a operação de leitura.\""};
    }
    try {
      settle(std::move(reply));
    } catch (...) {
      // The transport failed to take the reply; there is no one left to tell.
    }
  };
  if (row != nullptr && row->lane == Lane::waiting) {
    pool_.submit_waiting(std::move(job));
  } else {
    pool_.submit(std::move(job));
  }
}

}  // namespace velinor
