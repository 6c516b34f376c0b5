#pragma once
// The ticket that lies beside a spooled job's PDF: the fax number, the title, the CUPS job id and
// when the job came. Its text comes from the member's own print job, so the reader takes nothing on
// trust: a bounded size, known fields once each, no control characters.
//
// A job in a member's spool folder is a pair named by one stem: STEM.pdf and STEM.job (the ticket).
// The ticket is put in place last, so a ticket always has its whole PDF beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace printer {

// Where the backend spools and the client looks: one folder per member, named by the login name.
inline constexpr std::string_view kSpoolRoot = "/var/spool/faxclient";
inline constexpr std::string_view kPdfSuffix = ".pdf";
inline constexpr std::string_view kTicketSuffix = ".job";

inline constexpr std::size_t kMaxTicketBytes = 4096;
inline constexpr std::size_t kMaxNumberBytes = 64;
inline constexpr std::size_t kMaxTitleBytes = 1024;

struct JobTicket {
    std::string number; // may be empty: the member types it on the send tab
    std::string title;
    std::int64_t cupsJobId = 0;
    std::int64_t createdAt = 0; // seconds since 1970, UTC

    bool operator==(const JobTicket&) const = default;
};

// Makes text from a print job safe to keep on one line: control characters become spaces and the
// text is cut to at most maxBytes without splitting a UTF-8 character.
std::string oneLineText(std::string_view text, std::size_t maxBytes);

// The ticket's text. Number and title are passed through oneLineText first.
std::string formatTicket(const JobTicket& ticket);

// The ticket a text holds, or nothing when it is not one this program wrote.
std::optional<JobTicket> parseTicket(std::string_view text);

} // namespace printer
