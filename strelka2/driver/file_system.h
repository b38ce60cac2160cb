#pragma once
// The map compiler reads the file system through the shared host-terms layer.
#include "core/fs.h"

namespace strelka2 {

using core::fs::PathKind;
using core::fs::host_text_of_os_bytes;
using core::fs::os_bytes;
using core::fs::lower_name;
using core::fs::os_error_text;
using core::fs::os_error_type;
using core::fs::path_kind;
using core::fs::is_symlink;
using core::fs::current_directory;
using core::fs::resolve_path;
using core::fs::is_within;
using core::fs::read_file_bytes;
using core::fs::ReplacementFile;

}  // namespace strelka2
