#pragma once
// The recipients typed into the fax number box: several numbers separated by ',' or ';', blanks
// around each ignored. One job goes to the gateway for all of them, and each is charged and
// recorded as a send of its own, so each entry must fit a send row's recipient column.

#include <QString>
#include <optional>
#include <vector>

struct FaxRecipient {
    QString typed;  // the entry as typed, without the blanks around it: the send row's number
    QString digits; // its ASCII digits: the number the gateway dials
};

class FaxRecipients {
public:
    // Why a text names nobody to send to. Positions count the entries from 1.
    struct Fault {
        enum class Kind {
            NoNumber,   // nothing but blanks and separators (or nothing at all)
            EmptyEntry, // an entry between two separators, or before the first, is blank
            NoDigits,   // an entry without any digit
            TooLong,    // an entry longer than a send row's recipient holds (columnsize::SF_YOU_HDP)
        };
        Kind kind;
        int position = 0; // the entry at fault; 0 for NoNumber
        QString entry;    // that entry without the blanks around it
    };

    // A separator at the very end ("021;") ends the last entry and opens none.
    explicit FaxRecipients(const QString& text);

    // The first fault in the text; without one every entry is a recipient.
    const std::optional<Fault>& fault() const { return m_fault; }
    // The recipients in the order typed; empty when there is a fault.
    const std::vector<FaxRecipient>& entries() const { return m_entries; }

    // The gateway's recipient list of memberId's job: "ID:DIGITS" for one recipient, each
    // recipient as "ID:DIGITS;" for several, so that the gateway's count of ';' is the number
    // of recipients. Call only without a fault.
    QString gatewayList(const QString& memberId) const;

    // Where the entry being typed begins in text: just after the last separator, 0 without one.
    static qsizetype entryBeingTypedStart(const QString& text);

private:
    std::vector<FaxRecipient> m_entries;
    std::optional<Fault> m_fault;
};
