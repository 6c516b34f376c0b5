/*
 * Turns a statement text into backend SQL with bound parameters, through a cache. admit first asks
 * the cache; on a miss, compile lexes the text, builds the canonical key, looks up the shape and
 * binds its literals, and the result is stored as a template. The clock values are filled in last,
 * on the copy handed to the caller. checkRequest is a separate step over statements already
 * admitted, since it compares neighbours.
 */
#include "server/gate/StatementGate.h"

#include "server/gate/ShapeText.h"
#include "server/gate/SlotBinding.h"
#include "server/gate/SqlLexer.h"

#include <algorithm>

namespace server {
namespace {

// The refusal names the shape (names and operators only, never a value), short enough for a log line.
std::string notAllowed(std::string key) {
    constexpr std::size_t kShown = 240;
    key.pop_back();
    if (key.size() > kShown) {
        key.resize(kShown);
        key += "...";
    }
    return "statement refused: its shape is not on the allow-list: " + key;
}

bool isLiteral(const Token& token) {
    return token.kind == TokenKind::Text || token.kind == TokenKind::Number;
}

} // namespace

StatementGate::StatementGate(AllowList list, std::size_t cacheBytes)
    : m_list(std::move(list))
    , m_cache(cacheBytes) {}

AdmittedStatement StatementGate::admit(std::string_view sqlText, Dialect dialect, const RequestClock& clock) const {
    std::optional<StatementTemplate> admitted = m_cache.find(sqlText, dialect);
    if (!admitted) {
        admitted = compile(sqlText, dialect);
        // Stored before the clock places are filled, so no request's time gets into the cache. A
        // refusal throws out of compile, so refused texts are not remembered.
        m_cache.add(sqlText, dialect, *admitted);
    }
    for (const std::size_t i : admitted->clockParams) {
        BoundParam& param = admitted->statement.params[i];
        param.value = param.kind == ParamKind::Date ? clock.now().date : clock.now().time;
    }
    // The template is this call's own copy, so filling and moving it leaves the cached entry
    // intact.
    return std::move(admitted->statement);
}

void StatementGate::checkRequest(std::span<const AdmittedStatement> statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const AdmittedStatement& row = statements[i];
        if (!row.charged)
            continue;
        // Only the direct predecessor counts, and a first statement has none. After a charge of 30
        // and a send row of 30, a second send row of 30 is refused when the row before it carries
        // no charge.
        const AdmittedStatement* charge = i > 0 ? &statements[i - 1] : nullptr;
        if (charge == nullptr || charge->charge != row.charged || charge->memberCount != row.memberCount)
            throw GateRefusal("statement refused: statement " + std::to_string(i + 1) +
                              " of the request records a sent fax; it runs only in a batch, directly after its "
                              "member's charge of the same amount");
    }
}

StatementTemplate StatementGate::compile(std::string_view sqlText, Dialect dialect) const {
    const std::vector<Token> tokens = lexSql(sqlText, LexMode::Statement);
    std::string key;
    key.reserve(sqlText.size() + tokens.size());
    for (const Token& token : tokens)
        appendCanonical(key, token);
    const Shape* shape = m_list.find(key);
    if (shape == nullptr)
        throw GateRefusal(notAllowed(std::move(key)));

    // The enum value is the index into the shape's per-dialect texts, so the order of Dialect
    // matters.
    const auto d = static_cast<std::size_t>(dialect);
    StatementTemplate compiled{
        {shape->shapeKey[d], shape->sql[d], {}, shape->returnsRows, shape->rule, {}, {}, {}, {}, {}}, {}};
    AdmittedStatement& admitted = compiled.statement;
    admitted.params.reserve(shape->slotsInOrder.size());
    auto literal = tokens.begin();
    for (const Slot& slot : shape->slotsInOrder) {
        if (slot.kind == SlotKind::ClockDate || slot.kind == SlotKind::ClockTime) {
            // An empty parameter holds the position, so later ones keep their numbers. For
            // literal, clock date, literal the recorded index is 1.
            compiled.clockParams.push_back(admitted.params.size());
            admitted.params.push_back({slot.kind == SlotKind::ClockDate ? ParamKind::Date : ParamKind::Time, {}});
            continue;
        }
        // The keys match, so the statement has one literal for each of these places, in order.
        literal = std::find_if(literal, tokens.end(), isLiteral);
        BoundParam param{ParamKind::Text, {}};
        // The literal is used up even when the place binds nothing; otherwise every later place
        // would read the wrong one.
        if (!bindLiteral(slot, *literal++, param))
            continue;
        if (slot.role == PlaceRole::MemberId)
            admitted.memberId = param.value;
        else if (slot.role == PlaceRole::MemberCount)
            admitted.memberCount = std::stoll(param.value);
        else if (slot.role == PlaceRole::Password)
            admitted.passwordParam = admitted.params.size();
        else if (slot.role == PlaceRole::Charge)
            admitted.charge = std::stoll(param.value);
        else if (slot.role == PlaceRole::Charged)
            admitted.charged = std::stoll(param.value);
        admitted.params.push_back(std::move(param));
    }
    return compiled;
}

} // namespace server
