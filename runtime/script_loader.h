// Script files as the window and the runner open them: by a Qt path, with
// the key word of this build (the container itself: toolkit/script_file.h).
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/script_file.h"

namespace corvane {

// The key word this build was made with.
std::string_view built_in_key_word();
// The word in use: set_key_word's, else $CORVANE_KEY_WORD, else the built-in one.
std::string key_word();
void set_key_word(std::string word);

// "校验码：0x%04X".
QString check_code_text(std::uint16_t code);

// The check code of the text a script file stands for, or none when the file
// cannot be read whole.
std::optional<std::uint16_t> script_check_code(const QString& path, std::string_view key_word);
// What Browse shows for a file: its check-code text, or an empty text when
// the file cannot be read whole.
QString inspect_script(const QString& path, std::string_view key_word);

// Reads a script for Run. Containers are decrypted before the engine sees them.
ScriptLoad load_script(const QString& path, std::string_view key_word, std::vector<std::uint8_t>* text,
                       bool* wrong_key = nullptr);

}  // namespace corvane
