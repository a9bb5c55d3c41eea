// print_thermal: read the arguments, choose the program, print, answer null or the failure text.
#include "host/command_dispatcher.h"

#include "host/print_command.h"
#include "host/print_process.h"

namespace pelmora::host {

bool dispatchOwnCommand(const std::string& name, const shell::Payload& payload,
                        shell::Reply& reply) {
  if (name != kPrintCommand) {
    return false;
  }
  const auto request = readPrintRequest(payload);
  if (!request) {
    reply.reject(request.error());
    return true;
  }
  const auto program = printProgramFor(request->printer);
  if (!program) {
    reply.reject(program.error());
    return true;
  }
  if (auto failure = runPrintProgram(program.value(), request->text)) {
    reply.reject(*failure);
  } else {
    reply.resolve(nullptr);
  }
  return true;
}

}  // namespace pelmora::host
