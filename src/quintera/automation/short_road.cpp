// The short road's tables, built and checked at compile time.
#include "quintera/automation/short_road.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "quintera/command/command.h"
#include "quintera/database/database.h"
#include "quintera/resultset/resultset.h"

namespace quintera::automation {

namespace {

using enum MemberKind;

// Writes the Variant `make()` returns into *result (when not null) and
// leaves *result as it was when `make` raises. An Empty *result (the
// usual: a caller's fresh slot) holds nothing to release or keep, so the
// value is built in place, with no move and no temporary; should `make`
// raise, the slot is made Empty again.
template <class Make>
[[gnu::always_inline]] inline void WriteResult(Variant* result, Make&& make) {
  if (!result) {
    (void)make();
    return;
  }
  if (result->IsEmpty()) {
    try {
      ::new (static_cast<void*>(result)) Variant(make());
    } catch (...) {
      ::new (static_cast<void*>(result)) Variant();
      throw;
    }
    return;
  }
  Variant value = make();
  std::destroy_at(result);
  std::construct_at(result, std::move(value));
}

template <class Core>
using DirectCall = decltype(DirectEntry<Core>::call);

// A member taken by the short road: its ID and kind (a read) and the call.
template <class Core>
struct Direct {
  MemberId id;
  MemberKind kind;
  DirectCall<Core> call;
};

// A member's result as the Variant the call answers with: Long as Long,
// Boolean as Boolean, String as String.
Variant ResultOf(Long n) { return Variant::Long(n); }
Variant ResultOf(Boolean b) { return Variant::Boolean(b != kFalse); }
Variant ResultOf(Variant v) { return v; }
Variant ResultOf(const String& s) { return Variant::String(s); }

template <class Core, auto member>
void DirectNoArguments(Core& target, const Argument*, Variant* result) {
  if constexpr (std::is_void_v<decltype((target.*member)())>) {
    (target.*member)();
    if (result) *result = Variant();
  } else {
    WriteResult(result, [&] { return ResultOf((target.*member)()); });
  }
}

template <class Core, Variant (Core::*member)(const Variant&) const>
void DirectOneVariant(Core& target, const Argument* args, Variant* result) {
  WriteResult(result, [&] { return (target.*member)(*args[0].value); });
}

constexpr Direct<resultset> kResultsetDirectMembers[] = {
    {resultset_ids::kRowNumber, kPropertyGet,
     &DirectNoArguments<resultset, &resultset::RowNumber>},
    {resultset_ids::kCount, kPropertyGet,
     &DirectNoArguments<resultset, &resultset::Count>},
    {resultset_ids::kColumns, kPropertyGet,
     &DirectNoArguments<resultset, &resultset::Columns>},
    {resultset_ids::kEof, kMethod,
     &DirectNoArguments<resultset, &resultset::Eof>},
    {resultset_ids::kHasNext, kMethod,
     &DirectNoArguments<resultset, &resultset::hasNext>},
    {resultset_ids::kValue, kMethod,
     &DirectOneVariant<resultset, &resultset::Value>},
    {resultset_ids::kMoveFirst, kMethod,
     &DirectNoArguments<resultset, &resultset::MoveFirst>},
    {resultset_ids::kMoveBefore, kMethod,
     &DirectNoArguments<resultset, &resultset::MoveBefore>},
    {resultset_ids::kMoveNext, kMethod,
     &DirectNoArguments<resultset, &resultset::MoveNext>},
    {resultset_ids::kMoveLast, kMethod,
     &DirectNoArguments<resultset, &resultset::MoveLast>},
};

constexpr Direct<database> kDatabaseDirectMembers[] = {
    {database_ids::kHandle, kPropertyGet,
     &DirectNoArguments<database, &database::Handle>},
    {database_ids::kDataBasePath, kPropertyGet,
     &DirectNoArguments<database, static_cast<String (database::*)() const>(
                                      &database::DataBasePath)>},
    {database_ids::kCloseDataBase, kMethod,
     &DirectNoArguments<database, &database::CloseDataBase>},
};

constexpr Direct<command> kCommandDirectMembers[] = {
    {command_ids::kParameter, kPropertyGet,
     &DirectOneVariant<command, static_cast<Variant (command::*)(const Variant&)
                                                const>(&command::Parameter)>},
    {command_ids::kParameterCount, kPropertyGet,
     &DirectNoArguments<command, &command::ParameterCount>},
    {command_ids::kCommandText, kPropertyGet,
     &DirectNoArguments<command, &command::CommandText>},
    {command_ids::kChanges, kPropertyGet,
     &DirectNoArguments<command, &command::Changes>},
    {command_ids::kLastInsertRowId, kPropertyGet,
     &DirectNoArguments<command, &command::LastInsertRowId>},
    {command_ids::kClearParameters, kMethod,
     &DirectNoArguments<command, &command::ClearParameters>},
};

// Builds the table, and fails the build unless each member given is a
// read whose parameters all take a Variant, the first member with its ID
// (so Invoke, which takes the first of the kinds asked, would pick it
// too), at a place of its own.
template <class Core, size_t N>
constexpr DirectTable<Core> BuildDirect(const InterfaceDesc& iface,
                                        const Direct<Core> (&members)[N]) {
  DirectTable<Core> table{};
  for (const Direct<Core>& d : members) {
    if (d.kind != MemberKind::kMethod && d.kind != MemberKind::kPropertyGet) {
      throw "the short road takes reads only";
    }
    size_t first = iface.members.size();
    for (size_t m = 0; m < iface.members.size(); ++m) {
      if (iface.members[m].id == d.id) {
        first = m;
        break;
      }
    }
    if (first == iface.members.size() || iface.members[first].kind != d.kind) {
      throw "not the first member";
    }
    const MemberDesc& member = iface.members[first];
    if (member.parameters.size() > 1) throw "more than one parameter";
    for (const ParameterDesc& p : member.parameters) {
      if (p.type != ValueType::kVariant) throw "a parameter to coerce";
    }
    const int place = DirectPlace(d.id);
    if (place < 0 || table[size_t(place)].kind != 0) {
      throw "no place of its own";
    }
    table[size_t(place)] = {uint16_t(d.kind), uint8_t(member.parameters.size()),
                            d.call};
  }
  return table;
}

}  // namespace

constinit const DirectTable<resultset> kResultsetDirect =
    BuildDirect<resultset>(kResultsetInterface, kResultsetDirectMembers);
constinit const DirectTable<database> kDatabaseDirect =
    BuildDirect<database>(kDatabaseInterface, kDatabaseDirectMembers);
constinit const DirectTable<command> kCommandDirect =
    BuildDirect<command>(kCommandInterface, kCommandDirectMembers);
}  // namespace quintera::automation
