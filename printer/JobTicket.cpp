/*
 * Writes and reads the small text ticket that describes a spooled job: a fixed first line, then
 * four name=value lines in a fixed order. formatTicket() makes number and title fit by way of
 * oneLineText(), while parseTicket() repairs nothing and refuses a ticket that breaks the form.
 * Both sides share the same names and limits, so a change to one has to be made in the other.
 */
#include "printer/JobTicket.h"

#include <charconv>
#include <vector>

namespace printer {

namespace {

constexpr std::string_view kFirstLine = "tvrlfax-job 1";
constexpr std::size_t kMaxDigits = 18; // fits an int64 whatever the digits

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// The length is checked first, so the conversion cannot overflow; leading zeros count towards the
// limit.
std::optional<std::int64_t> parseCount(std::string_view text) {
    if (text.empty() || text.size() > kMaxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

bool isCleanText(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes)
        return false;
    for (const char c : text)
        if (isControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

std::string oneLineText(std::string_view text, std::size_t maxBytes) {
    std::string line;
    for (const char c : text.substr(0, maxBytes))
        line += isControl(static_cast<unsigned char>(c)) ? ' ' : c;
    if (text.size() > maxBytes) {
        // Drop the last character when the cut left only its first bytes.
        std::size_t lead = line.size();
        // Steps back over continuation bytes (10xxxxxx) to the first byte of the last character,
        // which tells its length. A three-byte character EA B0 80 cut at 2 bytes leaves EA B0:
        // lead comes to 0, and 0 + 3 > 2 drops both. Cut at 3 bytes it is complete and stays.
        while (lead > 0 && (static_cast<unsigned char>(line[lead - 1]) & 0xc0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(line[--lead]);
            const std::size_t length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
            if (lead + length > line.size())
                line.resize(lead);
        }
    }
    return line;
}

std::string formatTicket(const JobTicket& ticket) {
    std::string text(kFirstLine);
    text.append("\njob-id=").append(std::to_string(ticket.cupsJobId));
    text.append("\ntime=").append(std::to_string(ticket.createdAt));
    // Number and title come from the job; a line break left in them would start a new line and the
    // ticket would no longer parse.
    text.append("\nnumber=").append(oneLineText(ticket.number, kMaxNumberBytes));
    text.append("\ntitle=").append(oneLineText(ticket.title, kMaxTitleBytes));
    text += '\n';
    return text;
}

std::optional<JobTicket> parseTicket(std::string_view text) {
    // The closing line break shows that the last line is complete; a ticket cut off within its
    // title would otherwise pass with a shorter one.
    if (text.size() > kMaxTicketBytes || text.empty() || text.back() != '\n')
        return std::nullopt;
    text.remove_suffix(1);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // Empty lines are kept as entries, so an extra line break changes the count and the ticket
        // is refused below.
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // The writer puts the fields in one order; anything else did not come from it.
    constexpr std::string_view names[] = {"job-id=", "time=", "number=", "title="};
    if (lines.size() != 1 + std::size(names) || lines[0] != kFirstLine)
        return std::nullopt;
    std::string_view values[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (!lines[i + 1].starts_with(names[i]))
            return std::nullopt;
        // Only the known name is cut off, so a title may itself contain "=".
        values[i] = lines[i + 1].substr(names[i].size());
    }
    const auto cupsJobId = parseCount(values[0]);
    const auto createdAt = parseCount(values[1]);
    if (!cupsJobId || !createdAt || !isCleanText(values[2], kMaxNumberBytes) || !isCleanText(values[3], kMaxTitleBytes))
        return std::nullopt;
    return JobTicket{std::string(values[2]), std::string(values[3]), *cupsJobId, *createdAt};
}

} // namespace printer
