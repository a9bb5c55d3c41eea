// Factories of the bridges that the program registers with the shell.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace pelmora::bridges {

std::unique_ptr<shell::Plugin> makeHttpPlugin();  // "http": fetch, fetch_send, fetch_read_body, ...
std::unique_ptr<shell::Plugin> makeSqlPlugin();   // "sql": load, execute, select, close, batch
std::unique_ptr<shell::Plugin>
makeFsPlugin();  // "fs": exists, mkdir, write_file, read_text_file_lines, ...
std::unique_ptr<shell::Plugin> makePathPlugin();    // "path": join, ...
std::unique_ptr<shell::Plugin> makeSecretPlugin();  // "secret": the protected token store

}  // namespace pelmora::bridges
