#pragma once
// Reads a finished workbook's sheet back before it is kept. The spreadsheet library stages each
// part in temporary files and does not notice when writing them fails (a full disk, a file-size
// limit): it then packs a sheet that stops short and reports success. Inflating the sheet and
// counting its rows catches that.

#include <cstddef>
#include <filesystem>

namespace xlsx {

// Throws WriteError unless the workbook's first sheet part is whole and holds `rows` rows.
void checkSheetComplete(const std::filesystem::path& workbook, std::size_t rows);

} // namespace xlsx
