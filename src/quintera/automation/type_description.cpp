/*
 * Answers lookups by identity, name and member ID over the constant tables of the type
 * description, and checks those tables' ID numbering at compile time. Each lookup is a linear scan
 * that returns the first match, so table order decides between entries sharing an ID. Pointers and
 * spans returned point into the tables themselves, so callers own nothing.
 */
#include "quintera/automation/type_description.h"

namespace quintera::automation {

namespace {

constexpr char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

// The description is checked where it is stated, so a slip in the tables
// fails the build rather than a client.
constexpr bool IdsCountDownAndSlotsHold(const InterfaceDesc& iface) {
  // The total is needed before any ID can be checked, because property IDs count down. A read and
  // write pair counts once, which relies on the two being neighbours.
  int properties = 0;
  for (size_t i = 0; i < iface.members.size(); ++i) {
    const MemberDesc& m = iface.members[i];
    bool shares_previous = i > 0 && iface.members[i - 1].id == m.id;
    if (m.kind != MemberKind::kMethod && !shares_previous) ++properties;
    // A write takes its index parameters (those of the read it follows)
    // and then the value.
    if (m.kind == MemberKind::kPropertyPut) {
      const size_t indices =
          shares_previous ? iface.members[i - 1].parameters.size() : 0;
      if (m.parameters.size() != indices + 1) return false;
    }
  }
  int seen = 0;
  for (size_t i = 0; i < iface.members.size(); ++i) {
    const MemberDesc& m = iface.members[i];
    bool shares_previous = i > 0 && iface.members[i - 1].id == m.id;
    if (m.kind == MemberKind::kMethod) {
      if ((static_cast<uint32_t>(m.id) & 0xFFFF0000u) !=
          static_cast<uint32_t>(kMethodIdBase)) {
        return false;
      }
      // Only a lower bound, so method numbers may have gaps: resultset goes from 0x6003000B to
      // 0x6003000D.
      if ((m.id & 0xFFFF) < properties) return false;
    } else if (!shares_previous) {
      // With the database's two properties, Handle must be base + 1 and DataBasePath base + 0; the
      // DataBasePath write shares the previous ID and is skipped.
      if (m.id != kPropertyIdBase + (properties - 1 - seen)) return false;
      ++seen;
    }
  }
  return true;
}

static_assert(IdsCountDownAndSlotsHold(kDatabaseInterface));
static_assert(IdsCountDownAndSlotsHold(kResultsetInterface));
static_assert(IdsCountDownAndSlotsHold(kCommandInterface));

}  // namespace

bool SameName(std::string_view a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Going through unsigned char keeps a byte above 0x7F from sign-extending where char is
    // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    if (FoldAscii(char16_t(static_cast<unsigned char>(a[i]))) !=
        FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(char16_t(static_cast<unsigned char>(a[i]))) !=
        FoldAscii(char16_t(static_cast<unsigned char>(b[i])))) {
      return false;
    }
  }
  return true;
}

const ClassDesc* FindClass(const Guid& clsid) {
  for (const ClassDesc& c : kLibrary.classes) {
    if (c.clsid == clsid) return &c;
  }
  return nullptr;
}

const ClassDesc* FindClassByProgId(std::string_view prog_id) {
  for (const ClassDesc& c : kLibrary.classes) {
    if (SameName(c.prog_id, prog_id)) return &c;
  }
  return nullptr;
}

std::optional<MemberId> FindMemberId(const InterfaceDesc& iface,
                                     StringView name) {
  for (const MemberDesc& m : iface.members) {
    if (SameName(m.name, name)) return m.id;
  }
  return std::nullopt;
}

const MemberDesc* FindMember(const InterfaceDesc& iface, MemberId id,
                             uint16_t kinds) {
  for (const MemberDesc& m : iface.members) {
    if (m.id == id && (static_cast<uint16_t>(m.kind) & kinds) != 0) return &m;
  }
  return nullptr;
}

std::span<const MemberDesc> MembersWithId(const InterfaceDesc& iface,
                                          MemberId id) {
  size_t first = 0;
  while (first < iface.members.size() && iface.members[first].id != id) {
    ++first;
  }
  // The run ends at the first different ID, so members sharing an ID must stay adjacent. For an
  // unknown ID both bounds equal the size and the span is empty.
  size_t end = first;
  while (end < iface.members.size() && iface.members[end].id == id) ++end;
  return iface.members.subspan(first, end - first);
}

std::optional<int> FindParameterPosition(const InterfaceDesc& iface,
                                         MemberId id, StringView name) {
  for (const MemberDesc& m : MembersWithId(iface, id)) {
    for (size_t i = 0; i < m.parameters.size(); ++i) {
      const ParameterDesc& p = m.parameters[i];
      if (!p.name.empty() && SameName(p.name, name)) return int(i);
    }
  }
  return std::nullopt;
}

int SlotOf(const InterfaceDesc& iface, const MemberDesc& member) {
  // Pointer arithmetic gives the index, so `member` must be the table's own element, not a copy.
  // CreateDataBase, at index 3, gets slot 10.
  return kFirstMemberSlot + int(&member - iface.members.data());
}

}  // namespace quintera::automation
