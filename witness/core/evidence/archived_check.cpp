/*
 * Rechecks the bytes saved for a rewritten day and reports the result as bilingual lines. The
 * archived body first goes through the day check, from the listing's previous chain value if there
 * is one and, if that fails, from the archive's own. Then the archived and current payloads are
 * read again and compared. The verdict is settled before the comparison, so a current record that
 * cannot be read costs only the row-by-row part.
 */
#include "witness/core/evidence/archived_check.h"

#include "witness/core/ledger/day_check.h"
#include "witness/core/texts/format.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/ledger/record_changes.h"
#include "witness/core/ledger/records.h"

namespace witness {

archivedCheckResult checkArchived(archivedCheckInput in) {
  archivedCheckResult r;
  auto& L = r.Lines;
  const archivedEntry& e = in.Entry;
  // The remembered value wins over the archive's own Chain, which stands in only when nothing was
  // remembered for the day.
  const std::string witnessed = in.Witnessed.value_or(e.Chain);
  L.push_back("存档记录 / archived record " + terminalSafe(e.Day) + " (" + e.Archived + "):");
  L.push_back(
      "  本节点见证这一天时保存的原始字节;这是本节点自己的存档,任何人都可以拿它与其他见证节点的"
      "存档逐字节比对 / the bytes this node kept when it witnessed the day; the archive is "
      "the node's own, and anyone can hold these bytes against another witness's archive");
  // From the listing's anchor before the day, else from what the archive
  // itself says came before.
  std::string previous = in.ListedPrevious.value_or(e.Previous);
  // Says in words where previous was taken from; the two must change together, as they do when the
  // retry below succeeds.
  std::string from =
      in.ListedPrevious
          ? (in.ListedDayBefore.empty()
                 ? std::string("初始链值 / the initial chain value")
                 : "目录中的前一天 / the listing's day before: " + terminalSafe(in.ListedDayBefore))
          : std::string("存档所记 / as the archive records it");
  // A copy, because checkDayText consumes its body on failure, and ArchivedBody is needed again
  // for the retry and the comparison.
  std::string body = in.ArchivedBody;
  auto c = checkDayText(body, previous, witnessed);
  // A retry makes sense only from a different start: with previous equal to e.Previous, the same
  // bytes would give the same chain value again.
  if (c && !c->Holds && in.ListedPrevious && previous != e.Previous) {
    // The day before was itself rewritten: the chain is taken from where
    // the node stood when it witnessed the day.
    body = in.ArchivedBody;
    auto again = checkDayText(body, e.Previous, witnessed);
    // The first result is replaced only by one that holds. If both fail, the lines below show the
    // digest and chain value computed from the listing's anchor.
    if (again && again->Holds) {
      c = std::move(again);
      previous = e.Previous;
      from =
          "存档所记(目录中的前一天也被改过) / as the archive records it (the listing's day "
          "before was rewritten too)";
    }
  }
  if (!c) {
    L.push_back("  ✗ 存档记录无法读取 / the archived record cannot be read: " +
                terminalSafe(c.error()));
    return r;
  }
  L.push_back("  载荷摘要 / payload digest: " + c->Digest +
              (c->Digest == c->PayloadHash ? " (与记录声称一致 / as the record claims)"
                                           : " ✗ 与记录声称不同 / not what the record claims"));
  L.push_back("  前一链值 / previous chain: " + previous + " (" + from + ")");
  L.push_back("  复算链值 / chain value:    " + c->Chain);
  L.push_back("  见证值 / witnessed value:  " + witnessed);
  r.GivesWitnessed = c->Holds;
  L.push_back(r.GivesWitnessed
                  ? "  ✓ 存档记录复算出本节点见证的链值 / the archived record gives the witnessed "
                    "chain value"
                  : "  ✗ 存档记录复算不出本节点见证的链值 / the archived record does not give the "
                    "witnessed chain value");

  auto before = readDayRecord(in.ArchivedBody);
  auto after = readDayRecord(in.CurrentBody);
  if (!before || !after) {
    L.push_back("  现在的记录无法读取,无法逐行对比 / the current record (" + e.Current +
                ") cannot be read; no row-by-row comparison");
    return r;
  }
  payloadChanges ch = comparePayloads(rootOf(before->Payload), rootOf(after->Payload));
  L.push_back("  与现在的记录 (" + e.Current + ") 相比 / compared with the current record:");
  if (ch.empty()) {
    L.push_back("    内容相同 / the same payload");
    return r;
  }
  // Writes the whole list of changes in Chinese and then again in English, rather than pairing the
  // two languages line by line.
  for (language lang : {language::chinese, language::english}) {
    for (const std::string& l : rowChangeLines(ch, lang, true))
      L.push_back("    " + terminalSafe(l));
    for (const std::string& l : memberChangeLines(ch, lang)) L.push_back("    " + terminalSafe(l));
  }
  return r;
}

}  // namespace witness
