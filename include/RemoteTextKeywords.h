// The keywords of the remote protocol's text requests (command 31): a request's
// 90-byte block starts with one of them, its '!' included, and its arguments
// follow it. The agent's table and the host tools name them from here.
#pragma once

#include "EfiTypes.h"

constexpr const CHAR8 *REMOTE_TEXT_BOOT_LOG = "bootlog!";         // the output ring
constexpr const CHAR8 *REMOTE_TEXT_SMC_KEY_INFO = "smckeyinfo!";  // an SMC key's type and size
constexpr const CHAR8 *REMOTE_TEXT_SMC_KEY_READ = "smckeyread!";  // and its data
constexpr const CHAR8 *REMOTE_TEXT_CPUID = "cpuid!";
constexpr const CHAR8 *REMOTE_TEXT_STUB_INFO = "stubinfo!";  // the stop's control registers
constexpr const CHAR8 *REMOTE_TEXT_WATCHPOINT = "watchpoint!";
constexpr const CHAR8 *REMOTE_TEXT_ROM_INFO = "rominfo!";  // the version banner
constexpr const CHAR8 *REMOTE_TEXT_RESET = "reset!";

// The reply starts with one of these and its NUL.
constexpr const CHAR8 *REMOTE_TEXT_OK = "OK!";
constexpr const CHAR8 *REMOTE_TEXT_NO = "NO!";
constexpr UINT32 REMOTE_TEXT_ANSWER_LENGTH = 3;  // without the NUL
