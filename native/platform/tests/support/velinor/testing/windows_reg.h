#pragma once
// reg.exe, the system's own registry tool, run from a test to see keys from outside the
// program that wrote them.
#include <windows.h>

#include <stdexcept>
#include <string>

namespace velinor::testing {

struct RegOutput {
  DWORD exit_code = 0;  ///< 0 on success; 1 for "query" of a key that does not exist
  std::string text;     ///< what it printed, lines ending in "\r\n"
};

/// Runs reg.exe with `arguments` ("query \"HKCU\\...\" /s") and captures what it prints.
inline RegOutput run_reg(const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::wstring command = L"reg.exe " + arguments;
  // Wine now and then fails to start a process while many others start and end (error 1359,
  // an internal error): a few more tries, before the test is told.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process) != FALSE;
  }
  if (!started) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    throw std::runtime_error("reg.exe: " + std::to_string(GetLastError()));
  }
  CloseHandle(write_end);
  CloseHandle(process.hThread);
  RegOutput output;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
    output.text.append(chunk, got);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &output.exit_code);
  CloseHandle(process.hProcess);
  return output;
}

/// One value's line in reg.exe's listing: its name, type and data, four spaces apart.
inline std::string reg_line(const std::string& name, const std::string& type,
                            const std::string& data) {
  return "    " + name + "    " + type + "    " + data + "\r\n";
}

}  // namespace velinor::testing
