#include "quintera/automation/dispatcher.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "quintera/command/command.h"
#include "quintera/common/conversions.h"
#include "quintera/common/platform_errors.h"
#include "quintera/common/result_target.h"
#include "quintera/database/database.h"
#include "quintera/errors/erros.h"
#include "quintera/resultset/resultset.h"

namespace quintera::automation {

namespace {

// No member has more parameters than this.
constexpr size_t kMaxParameters = 5;

DispatchOutcome Failure(DispatchStatus status, int arg_error = -1) {
  DispatchOutcome outcome;
  outcome.status = status;
  outcome.arg_error = arg_error;
  outcome.error.emplace(ToRaisedError(outcome));
  return outcome;
}

[[noreturn]] void Mismatch() {
  RaisePlatformError(PlatformError::kTypeMismatch);
}

// Null, objects, arrays and errors have no String or Long form
// for a parameter: the automation runtime refuses them as a type mismatch
// (a Null in particular, where a conversion function would say "invalid use
// of Null").
void RefuseNonScalars(const Variant& v) {
  switch (v.Type()) {
    case VarType::kNull:
    case VarType::kObject:
    case VarType::kArray:
    case VarType::kBytes:
    case VarType::kError:
      Mismatch();
    default:
      break;
  }
}

String CoerceString(const Variant& v) {
  RefuseNonScalars(v);
  return ToText(v);
}

Long CoerceLong(const Variant& v) {
  RefuseNonScalars(v);
  return ToLong(v);
}

// What an omitted argument reads as.
constexpr Argument kOmittedArgument{};

// One parameter's argument after arrangement and coercion; only the field
// of the parameter's type is set, and nothing is set when a slot is made.
struct Slot {
  const Argument* argument;  // the caller's, or kOmittedArgument
  StringView text;           // kString
  Long number;               // kLong
  const Variant* variant;    // kVariant
  ResultTarget* table;       // kResultset
  database* db;              // kDatabase

  bool omitted() const { return argument->mode == Argument::Mode::kOmitted; }
  // The caller's Variant when the argument came by reference.
  Variant* ref() const {
    return argument->mode == Argument::Mode::kByRef ? argument->ref : nullptr;
  }
};

constexpr bool ParametersFitTheSlots() {
  for (const ClassDesc& c : kLibrary.classes) {
    for (const MemberDesc& m : c.default_interface->members) {
      if (m.parameters.size() > kMaxParameters) return false;
    }
  }
  return true;
}
static_assert(ParametersFitTheSlots(),
              "a member has more parameters than slots");

// The slots of one call, and what the call keeps alive until it ends. A
// String parameter reads the caller's text in place when the argument is a
// String: the slots keep a copy of the caller's Variant that shares the
// text (a reference, no copy of the text), so the view stays valid even
// when a callback reassigns the caller's variable during the call. Any
// other kind is converted into a String kept the same way, and a resultset
// or database parameter's object is kept by a reference. Only what is kept
// is made and destroyed: a call whose parameters take their arguments as
// they come (Variants, Longs) makes nothing here.
class Slots {
 public:
  explicit Slots(size_t count) : count_(count) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() {
    for (size_t i = 0; i < kept_; ++i) std::destroy_at(KeptAt(i));
  }

  // The member's parameter count.
  size_t size() const { return count_; }

  // REQUIRES: i < size().
  Slot& operator[](size_t i) { return slots_[i]; }

  // Keeps `value` until the call ends; the kept Variant.
  // REQUIRES: fewer than kMaxParameters values kept so far.
  const Variant& Keep(Variant value) {
    Variant* kept = std::construct_at(KeptAt(kept_), std::move(value));
    ++kept_;
    return *kept;
  }

 private:
  Variant* KeptAt(size_t i) {
    return std::launder(reinterpret_cast<Variant*>(&kept_storage_[i]));
  }

  struct alignas(Variant) Storage {
    unsigned char bytes[sizeof(Variant)];
  };
  std::array<Slot, kMaxParameters> slots_;
  std::array<Storage, kMaxParameters> kept_storage_;
  size_t count_;
  size_t kept_ = 0;
};

// A resultset parameter takes any object that can receive a table (ours or
// a client's implementation of the interface), no object (Nothing), or an
// Empty slot; anything else is a type mismatch. The object found is kept
// by `slots` (a reference) for the length of the call.
ResultTarget* CoerceResultset(const Variant& v, Slots& slots) {
  if (v.IsEmpty()) return nullptr;
  if (v.Type() != VarType::kObject) Mismatch();
  Object* object = v.AsObject();
  if (!object) return nullptr;
  auto* target = dynamic_cast<ResultTarget*>(object);
  if (!target) Mismatch();
  slots.Keep(v);
  return target;
}

// A database parameter takes one of our database objects; Nothing or an
// Empty slot arrive as no object (the member says what that means), any
// other value is a type mismatch. The object found is kept by `slots` (a
// reference) for the length of the call.
database* CoerceDatabase(const Variant& v, Slots& slots) {
  if (v.IsEmpty()) return nullptr;
  if (v.Type() != VarType::kObject) Mismatch();
  Object* object = v.AsObject();
  if (!object) return nullptr;
  auto* db = dynamic_cast<database*>(object);
  if (!db) Mismatch();
  slots.Keep(v);
  return db;
}

const Variant& EmptyVariant() {
  static const Variant empty;
  return empty;
}

// Places the call's arguments in parameter order (every slot's argument is
// set), then refuses missing required ones.
[[gnu::noinline]] DispatchStatus Arrange(const MemberDesc& member,
                                         const CallArguments& args,
                                         Slots& slots, int* arg_error) {
  const size_t count = member.parameters.size();
  const size_t given = args.positional.size();
  if (member.kind == MemberKind::kPropertyPut) {
    // The index arguments of a write (none for most properties) come
    // positionally; its value comes last, positional or named as the
    // property-put value (which is how COM callers pass it).
    const size_t value = count - 1;
    if (given + args.named.size() != count) {
      return DispatchStatus::kBadParamCount;
    }
    if (!args.named.empty()) {
      if (args.named.size() != 1 ||
          (args.named[0].position != kPropertyPutPosition &&
           args.named[0].position != int(value))) {
        *arg_error = int(value);
        return DispatchStatus::kNamedArgNotFound;
      }
      slots[value].argument = &args.named[0].argument;
    } else {
      slots[value].argument = &args.positional[value];
    }
    for (size_t i = 0; i < value; ++i) slots[i].argument = &args.positional[i];
  } else {
    if (given > count) return DispatchStatus::kBadParamCount;
    for (size_t i = 0; i < given; ++i) slots[i].argument = &args.positional[i];
    for (size_t i = given; i < count; ++i) {
      slots[i].argument = &kOmittedArgument;
    }
    for (const NamedArgument& named : args.named) {
      if (named.position < 0 || size_t(named.position) >= count ||
          slots[size_t(named.position)].argument != &kOmittedArgument) {
        *arg_error = named.position;
        return DispatchStatus::kNamedArgNotFound;
      }
      slots[size_t(named.position)].argument = &named.argument;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const Argument& a = *slots[i].argument;
    if (a.mode != Argument::Mode::kOmitted && !a.value) {
      // A by-value or by-reference slot without a value is the caller's
      // slip; treat it as not given rather than read through null.
      slots[i].argument = &kOmittedArgument;
    }
    if (slots[i].omitted() && !member.parameters[i].optional) {
      *arg_error = int(i);
      return DispatchStatus::kParamNotOptional;
    }
  }
  return DispatchStatus::kOk;
}

// Coerce has no Boolean form: no parameter takes a Boolean.
constexpr bool NoParameterOfType(const InterfaceDesc& iface, ValueType type) {
  for (const MemberDesc& member : iface.members) {
    for (const ParameterDesc& parameter : member.parameters) {
      if (parameter.type == type) return false;
    }
  }
  return true;
}
static_assert(NoParameterOfType(kDatabaseInterface, ValueType::kBoolean) &&
              NoParameterOfType(kResultsetInterface, ValueType::kBoolean) &&
              NoParameterOfType(kCommandInterface, ValueType::kBoolean));

// Coerces argument `i`, read as `v`, to a parameter type other than
// Variant (those take the argument as it is). kOk when it fits; else the
// failure's status, with its position in *arg_error and its error in
// `error`.
[[gnu::noinline]] DispatchStatus CoerceTyped(ValueType type, Slots& slots,
                                             size_t i, const Variant& v,
                                             int* arg_error,
                                             OptionalError& error) {
  Slot& slot = slots[i];
  try {
    switch (type) {
      case ValueType::kString:
        slot.text = slots
                        .Keep(v.Type() == VarType::kString
                                  ? v
                                  : Variant::String(CoerceString(v)))
                        .AsString();
        break;
      case ValueType::kLong:
        slot.number = CoerceLong(v);
        break;
      case ValueType::kResultset:
        slot.table = CoerceResultset(v, slots);
        break;
      case ValueType::kDatabase:
        slot.db = CoerceDatabase(v, slots);
        break;
      case ValueType::kVariant:
        slot.variant = &v;
        break;
      case ValueType::kBoolean:  // no parameter takes one (asserted above)
      case ValueType::kNone:
        break;
    }
  } catch (const RaisedError& raised) {
    error.emplace(raised);
    *arg_error = int(i);
    return DispatchStatus::kTypeMismatch;
  } catch (const std::bad_alloc&) {
    error.emplace(MakePlatformError(PlatformError::kOutOfMemory));
    *arg_error = -1;
    return DispatchStatus::kRaised;
  }
  return DispatchStatus::kOk;
}

// Coerces every argument to its parameter's type; an omitted optional one
// becomes the empty value of the type. kOk when every argument fits; else
// the first failure, as CoerceTyped gives it.
inline DispatchStatus Coerce(const MemberDesc& member, Slots& slots,
                             int* arg_error, OptionalError& error) {
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot& slot = slots[i];
    const Variant& v = slot.omitted() ? EmptyVariant() : *slot.argument->value;
    const ValueType type = member.parameters[i].type;
    if (type == ValueType::kVariant) {
      slot.variant = &v;
      continue;
    }
    const DispatchStatus status =
        CoerceTyped(type, slots, i, v, arg_error, error);
    if (status != DispatchStatus::kOk) return status;
  }
  return DispatchStatus::kOk;
}

Variant BooleanResult(Boolean b) { return Variant::Boolean(b != kFalse); }

// Runs the member call `body`, which returns the result Variant, and turns
// whatever it raises into the outcome. `on_raise` runs first on failure (for
// outputs the operation writes on its failure road). The outcome is one
// named object, built where the caller receives it: `return {}` would
// zero all of it (error record included) before setting its members.
//
// The result moves into *result as a destruction and a move construction,
// both inline (the old value is released only when it owns something), in
// place of the move assignment's out-of-line call and unconditional Clear.
template <class Body, class OnRaise>
DispatchOutcome Run(Body&& body, OnRaise&& on_raise, Variant* result) {
  DispatchOutcome outcome;
  try {
    Variant value = body();
    if (result) {
      std::destroy_at(result);
      std::construct_at(result, std::move(value));
    }
  } catch (...) {
    RaisedError error = Erros::CaughtError();
    on_raise();
    outcome.status = DispatchStatus::kRaised;
    outcome.error.emplace(std::move(error));
  }
  return outcome;
}

template <class Body>
DispatchOutcome Run(Body&& body, Variant* result) {
  return Run(
      std::forward<Body>(body), [] {}, result);
}

// One member's call: what the core does for (id, kind) with the arranged
// and coerced arguments in `s`.
template <class Core>
struct Entry {
  MemberId id;
  MemberKind kind;
  DispatchOutcome (*call)(Core& target, Slots& s, Variant* result);
};

// True when entry i is member i's (its ID and kind) for every member, so a
// member's entry is found by its position.
template <class Core>
constexpr bool EntriesFollowMembers(const InterfaceDesc& iface,
                                    std::span<const Entry<Core>> entries) {
  if (entries.size() != iface.members.size()) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id != iface.members[i].id ||
        entries[i].kind != iface.members[i].kind) {
      return false;
    }
  }
  return true;
}

using enum MemberKind;

Variant Nothing() { return Variant(); }

// The result Variant of a core member's return value.
Variant ResultOf(Long n) { return Variant::Long(n); }
Variant ResultOf(Boolean b) { return BooleanResult(b); }

// The entry of a member without parameters: calls `member` on the target,
// its result (if any) the call's.
template <class Core, auto member>
DispatchOutcome NoArguments(Core& target, Slots&, Variant* result) {
  return Run(
      [&] {
        if constexpr (std::is_void_v<decltype((target.*member)())>) {
          (target.*member)();
          return Nothing();
        } else {
          return ResultOf((target.*member)());
        }
      },
      result);
}

constexpr Entry<database> kDatabaseEntries[] = {
    {database_ids::kHandle, kPropertyGet,
     &NoArguments<database, &database::Handle>},
    {database_ids::kDataBasePath, kPropertyGet,
     [](database& db, Slots&, Variant* result) {
       return Run([&] { return Variant::String(db.DataBasePath()); }, result);
     }},
    {database_ids::kDataBasePath, kPropertyPut,
     [](database& db, Slots& s, Variant* result) {
       return Run(
           [&] {
             db.DataBasePath(s[0].text);
             return Nothing();
           },
           result);
     }},
    {database_ids::kCreateDataBase, kMethod,
     [](database& db, Slots& s, Variant* result) {
       return Run(
           [&] {
             return BooleanResult(db.CreateDataBase(s[0].text, s[1].text));
           },
           result);
     }},
    {database_ids::kOpenDataBase, kMethod,
     [](database& db, Slots& s, Variant* result) {
       return Run([&] { return BooleanResult(db.OpenDataBase(s[0].text)); },
                  result);
     }},
    {database_ids::kCloseDataBase, kMethod,
     &NoArguments<database, &database::CloseDataBase>},
    // lstr_Command is never written.
    {database_ids::kAddCommand, kMethod,
     [](database& db, Slots& s, Variant* result) {
       return Run([&] { return Variant::Long(db.addCommand(s[0].text)); },
                  result);
     }},
    // llng_LinesAffected is written on success only.
    {database_ids::kExecute, kMethod,
     [](database& db, Slots& s, Variant* result) {
       return Run(
           [&] {
             Long* lines = s[2].omitted() ? nullptr : &s[2].number;
             Boolean ok = db.Execute(s[0].text, s[1].table, lines);
             if (Variant* out = s[2].ref()) *out = Variant::Long(s[2].number);
             return BooleanResult(ok);
           },
           result);
     }},
    // llng_ErrorLine is written on failure only.
    {database_ids::kExecuteAll, kMethod,
     [](database& db, Slots& s, Variant* result) {
       Long* error_line = s[0].omitted() ? nullptr : &s[0].number;
       Long* lines = s[1].omitted() ? nullptr : &s[1].number;
       return Run(
           [&] { return BooleanResult(db.ExecuteAll(error_line, lines)); },
           [&] {
             if (Variant* out = s[0].ref()) *out = Variant::Long(s[0].number);
           },
           result);
     }},
};

// By-reference arguments of resultset members (Value's lvar_Field, MoveTo's
// Index, getIndexByName's lstr_Name) are never written.
constexpr Entry<resultset> kResultsetEntries[] = {
    {resultset_ids::kArrayValues, kPropertyPut,
     [](resultset& rs, Slots& s, Variant* result) {
       return Run(
           [&] {
             rs.ArrayValues(*s[0].variant);
             return Nothing();
           },
           result);
     }},
    {resultset_ids::kRowNumber, kPropertyGet,
     &NoArguments<resultset, &resultset::RowNumber>},
    {resultset_ids::kCount, kPropertyGet,
     &NoArguments<resultset, &resultset::Count>},
    {resultset_ids::kColumns, kPropertyGet,
     &NoArguments<resultset, &resultset::Columns>},
    {resultset_ids::kEof, kMethod, &NoArguments<resultset, &resultset::Eof>},
    {resultset_ids::kHasNext, kMethod,
     &NoArguments<resultset, &resultset::hasNext>},
    {resultset_ids::kValue, kMethod,
     [](resultset& rs, Slots& s, Variant* result) {
       return Run([&] { return rs.Value(*s[0].variant); }, result);
     }},
    {resultset_ids::kMoveFirst, kMethod,
     &NoArguments<resultset, &resultset::MoveFirst>},
    {resultset_ids::kMoveBefore, kMethod,
     &NoArguments<resultset, &resultset::MoveBefore>},
    {resultset_ids::kMoveNext, kMethod,
     &NoArguments<resultset, &resultset::MoveNext>},
    {resultset_ids::kMoveLast, kMethod,
     &NoArguments<resultset, &resultset::MoveLast>},
    {resultset_ids::kMoveTo, kMethod,
     [](resultset& rs, Slots& s, Variant* result) {
       return Run(
           [&] {
             rs.MoveTo(s[0].number);
             return Nothing();
           },
           result);
     }},
    {resultset_ids::kGetIndexByName, kMethod,
     [](resultset& rs, Slots& s, Variant* result) {
       return Run([&] { return Variant::Long(rs.getIndexByName(s[0].text)); },
                  result);
     }},
};

// An optional Variant parameter read as a Long: nothing when it is omitted
// or Empty; a value without a Long form raises (13, 6).
std::optional<Long> OptionalLong(const Slot& slot) {
  if (slot.omitted() || slot.variant->IsEmpty()) return std::nullopt;
  if (slot.variant->Type() == VarType::kBoolean) {
    return slot.variant->AsBoolean() != 0 ? kTrue : kFalse;
  }
  return CoerceLong(*slot.variant);
}

// Execute's and ExecuteValues' llng_LinesAffected is written on success
// only, ExecuteRows' llng_ErrorLine on failure only and its
// llng_LinesAffected on success.
constexpr Entry<command> kCommandEntries[] = {
    {command_ids::kParameter, kPropertyGet,
     [](command& cmd, Slots& s, Variant* result) {
       return Run([&] { return cmd.Parameter(*s[0].variant); }, result);
     }},
    {command_ids::kParameter, kPropertyPut,
     [](command& cmd, Slots& s, Variant* result) {
       return Run(
           [&] {
             cmd.Parameter(*s[0].variant, *s[1].variant);
             return Nothing();
           },
           result);
     }},
    {command_ids::kParameterCount, kPropertyGet,
     [](command& cmd, Slots&, Variant* result) {
       return Run([&] { return Variant::Long(cmd.ParameterCount()); }, result);
     }},
    {command_ids::kParameterName, kPropertyGet,
     [](command& cmd, Slots& s, Variant* result) {
       return Run(
           [&] { return Variant::String(cmd.ParameterName(s[0].number)); },
           result);
     }},
    {command_ids::kCommandText, kPropertyGet,
     [](command& cmd, Slots&, Variant* result) {
       return Run([&] { return Variant::String(cmd.CommandText()); }, result);
     }},
    {command_ids::kChanges, kPropertyGet,
     [](command& cmd, Slots&, Variant* result) {
       return Run([&] { return Variant::Long(cmd.Changes()); }, result);
     }},
    {command_ids::kLastInsertRowId, kPropertyGet,
     [](command& cmd, Slots&, Variant* result) {
       return Run([&] { return cmd.LastInsertRowId(); }, result);
     }},
    {command_ids::kColumn, kPropertyGet,
     [](command& cmd, Slots& s, Variant* result) {
       return Run([&] { return cmd.Column(*s[0].variant); }, result);
     }},
    {command_ids::kColumnCount, kPropertyGet,
     [](command& cmd, Slots&, Variant* result) {
       return Run([&] { return Variant::Long(cmd.ColumnCount()); }, result);
     }},
    {command_ids::kColumnName, kPropertyGet,
     [](command& cmd, Slots& s, Variant* result) {
       return Run([&] { return Variant::String(cmd.ColumnName(s[0].number)); },
                  result);
     }},
    {command_ids::kColumnType, kPropertyGet,
     [](command& cmd, Slots& s, Variant* result) {
       return Run([&] { return Variant::String(cmd.ColumnType(s[0].number)); },
                  result);
     }},
    {command_ids::kPrepare, kMethod,
     [](command& cmd, Slots& s, Variant* result) {
       return Run(
           [&] {
             cmd.Prepare(s[0].db, s[1].text);
             return Nothing();
           },
           result);
     }},
    {command_ids::kExecute, kMethod,
     [](command& cmd, Slots& s, Variant* result) {
       return Run(
           [&] {
             Long* lines = s[1].omitted() ? nullptr : &s[1].number;
             Boolean ok = cmd.Execute(s[0].table, lines);
             if (Variant* out = s[1].ref()) *out = Variant::Long(s[1].number);
             return BooleanResult(ok);
           },
           result);
     }},
    {command_ids::kExecuteRows, kMethod,
     [](command& cmd, Slots& s, Variant* result) {
       Long* error_line = s[1].omitted() ? nullptr : &s[1].number;
       Long* lines = s[2].omitted() ? nullptr : &s[2].number;
       return Run(
           [&] {
             Boolean ok = cmd.ExecuteRows(*s[0].variant, error_line, lines,
                                          OptionalLong(s[3]),
                                          OptionalLong(s[4]).value_or(Long{0}));
             if (Variant* out = s[2].ref()) *out = Variant::Long(s[2].number);
             return BooleanResult(ok);
           },
           [&] {
             if (Variant* out = s[1].ref()) *out = Variant::Long(s[1].number);
           },
           result);
     }},
    {command_ids::kClearParameters, kMethod,
     [](command& cmd, Slots&, Variant* result) {
       return Run(
           [&] {
             cmd.ClearParameters();
             return Nothing();
           },
           result);
     }},
    {command_ids::kExecuteValues, kMethod,
     [](command& cmd, Slots& s, Variant* result) {
       return Run(
           [&] {
             Long* lines = s[2].omitted() ? nullptr : &s[2].number;
             Boolean ok = cmd.ExecuteValues(*s[0].variant, s[1].table, lines);
             if (Variant* out = s[2].ref()) *out = Variant::Long(s[2].number);
             return BooleanResult(ok);
           },
           result);
     }},
    {command_ids::kExecuteArray, kMethod,
     [](command& cmd, Slots& s, Variant* result) {
       return Run(
           [&] {
             const std::optional<Long> header = OptionalLong(s[0]);
             return cmd.ExecuteArray(ToBoolean(!header || *header != 0));
           },
           result);
     }},
    {command_ids::kStep, kMethod,
     [](command& cmd, Slots&, Variant* result) {
       return Run([&] { return BooleanResult(cmd.Step()); }, result);
     }},
    {command_ids::kReset, kMethod,
     [](command& cmd, Slots&, Variant* result) {
       return Run(
           [&] {
             cmd.Reset();
             return Nothing();
           },
           result);
     }},
};

// The entries and the member tables name the same members in the same
// order: renumbering, adding or moving a member in type_description.h
// without its entry here (or the reverse) fails the build instead of
// sending late-bound calls elsewhere.
static_assert(EntriesFollowMembers<database>(kDatabaseInterface,
                                             kDatabaseEntries),
              "the dispatch entries do not follow the members of _database");
static_assert(EntriesFollowMembers<resultset>(kResultsetInterface,
                                              kResultsetEntries),
              "the dispatch entries do not follow the members of _resultset");
static_assert(EntriesFollowMembers<command>(kCommandInterface, kCommandEntries),
              "the dispatch entries do not follow the members of _command");

// FindMember, with one comparison for most method calls: a method's ID
// counts its slot in the low word, so the member there is tried first. A
// method's ID is its own (only a property's read and write share one), so
// a method found there is the one FindMember would give. Gain: a full-road
// method call (MoveTo through the module's Invoke) 324 instructions with
// the guess, 383 with FindMember alone: the instance's Invoke, inclusive,
// over its calls in
// valgrind --tool=callgrind --toggle-collect='*BM_InvokeMoveTo*'
// build/release/bin/dispatch_bench --benchmark_filter=BM_InvokeMoveTo
// (callgrind_annotate --inclusive=yes). Wall medians 58.5 against 64.7 ns,
// within the noise of a shared machine.
const MemberDesc* FindCalledMember(const InterfaceDesc& iface, MemberId id,
                                   uint16_t kinds) {
  const size_t guess = size_t(uint32_t(id) & 0xFFFFu);
  if ((kinds & kInvokeMethod) && guess < iface.members.size()) {
    const MemberDesc& m = iface.members[guess];
    if (m.id == id && m.kind == MemberKind::kMethod) return &m;
  }
  return FindMember(iface, id, kinds);
}

// Resolves, arranges and coerces the call, then runs the member's entry.
// Inline in each Invoke, so a call passes through one function of the
// dispatcher before its entry.
template <class Core>
[[gnu::always_inline]] inline DispatchOutcome InvokeEntry(
    const InterfaceDesc& iface,
    std::type_identity_t<std::span<const Entry<Core>>> entries, Core& target,
    MemberId id, uint16_t flags, const CallArguments& args, Variant* result) {
  uint16_t kinds =
      flags & (kInvokeMethod | kInvokePropertyGet | kInvokePropertyPut);
  if (flags & kInvokePropertyPutRef) kinds |= kInvokePropertyPut;
  const MemberDesc* member = FindCalledMember(iface, id, kinds);
  if (!member) return Failure(DispatchStatus::kMemberNotFound);
  const size_t count = member->parameters.size();
  Slots s(count);
  int arg_error = -1;
  // The usual call gives every parameter in order, each with a value: its
  // arrangement is the arguments as they come, with nothing to refuse.
  // Gain: MoveTo through the module's Invoke 324 instructions a call with
  // it, 353 through Arrange (measured as FindCalledMember's gain; wall
  // medians 85.0 against 88.4 ns, within the noise).
  bool in_order = args.named.empty() && args.positional.size() == count;
  for (size_t i = 0; in_order && i < count; ++i) {
    const Argument& a = args.positional[i];
    in_order = a.mode != Argument::Mode::kOmitted && a.value;
    s[i].argument = &a;
  }
  if (!in_order) {
    const DispatchStatus status = Arrange(*member, args, s, &arg_error);
    if (status != DispatchStatus::kOk) return Failure(status, arg_error);
  }
  // Failures are rare: the outcome (with its error record) is built only
  // when one happens, so a call that succeeds makes just the one its entry
  // returns.
  OptionalError refused;
  const DispatchStatus status = Coerce(*member, s, &arg_error, refused);
  if (status != DispatchStatus::kOk) {
    DispatchOutcome outcome;
    outcome.status = status;
    outcome.arg_error = arg_error;
    outcome.error = std::move(refused);
    return outcome;
  }
  return entries[size_t(member - iface.members.data())].call(target, s, result);
}

}  // namespace

RaisedError ToRaisedError(const DispatchOutcome& outcome) {
  switch (outcome.status) {
    case DispatchStatus::kOk:
      return {};
    case DispatchStatus::kRaised:
    case DispatchStatus::kTypeMismatch:
      if (outcome.error) return *outcome.error;
      break;
    case DispatchStatus::kUnknownName:
    case DispatchStatus::kMemberNotFound:
      return MakePlatformError(PlatformError::kMemberNotFound);
    case DispatchStatus::kBadParamCount:
      return MakePlatformError(PlatformError::kWrongArgumentCount);
    case DispatchStatus::kParamNotOptional:
      return MakePlatformError(PlatformError::kArgumentNotOptional);
    case DispatchStatus::kNamedArgNotFound:
      return MakePlatformError(PlatformError::kNamedArgumentNotFound);
  }
  return MakePlatformError(PlatformError::kInternalError);
}

DispatchOutcome Invoke(database& db, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result) {
  return InvokeEntry(kDatabaseInterface, kDatabaseEntries, db, id, flags, args,
                     result);
}

DispatchOutcome Invoke(resultset& rs, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result) {
  return InvokeEntry(kResultsetInterface, kResultsetEntries, rs, id, flags,
                     args, result);
}

DispatchOutcome Invoke(command& cmd, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result) {
  return InvokeEntry(kCommandInterface, kCommandEntries, cmd, id, flags, args,
                     result);
}

DispatchOutcome Invoke(Object& object, MemberId id, uint16_t flags,
                       const CallArguments& args, Variant* result) {
  if (auto* db = dynamic_cast<database*>(&object)) {
    return Invoke(*db, id, flags, args, result);
  }
  if (auto* rs = dynamic_cast<resultset*>(&object)) {
    return Invoke(*rs, id, flags, args, result);
  }
  if (auto* cmd = dynamic_cast<command*>(&object)) {
    return Invoke(*cmd, id, flags, args, result);
  }
  return Failure(DispatchStatus::kMemberNotFound);
}

}  // namespace quintera::automation
