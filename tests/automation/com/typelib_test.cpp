// The type library inside Quintera.dll, loaded from the file without
// registering it, checked against the type description (the one source of
// the component's outside form): the library record, both classes, both
// interfaces and every member with its ID, kind, vtable slot, parameter
// names, types and flags. Also the file's other resources: the two
// interface-identity records and the version record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/com/com_support.h"

namespace quintera::comtest {
namespace {

using automation::ClassDesc;
using automation::InterfaceDesc;
using automation::kLibrary;
using automation::MemberDesc;
using automation::ParameterDesc;
using automation::Passing;
using automation::ValueType;

std::wstring Wide(std::string_view ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// The identity of the OLE Automation library (stdole2.tlb).
const GUID kLibidStdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class TypeLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(LoadTypeLibEx(DllPath().c_str(), REGKIND_NONE, &lib_), S_OK);
  }
  static void TearDownTestSuite() {
    if (lib_) lib_->Release();
    lib_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(lib_, nullptr); }

  static Ref<ITypeInfo> InfoOf(const GUID& guid) {
    Ref<ITypeInfo> info;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, info.put()), S_OK);
    return info;
  }

  static ITypeLib* lib_;
};
ITypeLib* TypeLibrary::lib_ = nullptr;

std::wstring NameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  Bstr name;
  EXPECT_EQ(info->GetDocumentation(id, name.put(), nullptr, nullptr, nullptr),
            S_OK);
  return name.str();
}

// The type attributes, copied out so nothing has to be released.
TYPEATTR AttrOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  TYPEATTR copy{};
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  if (attr) {
    copy = *attr;
    info->ReleaseTypeAttr(attr);
  }
  return copy;
}

TEST_F(TypeLibrary, LibraryRecord) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, ToGuid(kLibrary.libid));
  EXPECT_EQ(attr->wMajorVerNum, kLibrary.major_version);
  EXPECT_EQ(attr->wMinorVerNum, kLibrary.minor_version);
  EXPECT_EQ(attr->wMajorVerNum, 5);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, kLibrary.lcid);
  EXPECT_EQ(attr->lcid, 0x0409u);
#ifdef _WIN64
  EXPECT_EQ(attr->syskind, SYS_WIN64);
#else
  EXPECT_EQ(attr->syskind, SYS_WIN32);
#endif
  lib_->ReleaseTLibAttr(attr);

  Bstr name, help;
  ASSERT_EQ(
      lib_->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr),
      S_OK);
  EXPECT_EQ(name.str(), Wide(kLibrary.name));
  EXPECT_EQ(help.str(), Wide(kLibrary.help_string));
  // Two classes and their two interfaces, nothing else (no sqlite, no
  // module).
  EXPECT_EQ(lib_->GetTypeInfoCount(), 2 * kLibrary.classes.size());
}

TEST_F(TypeLibrary, ClassesAreCreatableWithTheirDefaultInterface) {
  for (const ClassDesc& cls : kLibrary.classes) {
    SCOPED_TRACE(std::string(cls.name));
    Ref<ITypeInfo> info = InfoOf(ToGuid(cls.clsid));
    ASSERT_TRUE(info);
    TYPEATTR attr = AttrOf(info.get());
    EXPECT_EQ(attr.typekind, TKIND_COCLASS);
    EXPECT_EQ(attr.wTypeFlags, cls.type_flags);
    EXPECT_EQ(attr.wTypeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(NameOf(info.get()), Wide(cls.name));
    ASSERT_EQ(attr.cImplTypes, 1);
    INT flags = 0;
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    Ref<ITypeInfo> iface;
    ASSERT_EQ(info->GetRefTypeInfo(ref, iface.put()), S_OK);
    EXPECT_EQ(AttrOf(iface.get()).guid, ToGuid(cls.default_interface->iid));
  }
}

// The type of a parameter as the type library must record it.
struct ExpectedType {
  int pointers;  // VT_PTR levels
  VARTYPE vt;    // the type they point to
  // For VT_USERDEFINED: the interface referred to.
  const automation::InterfaceDesc* refers_to = nullptr;
};

ExpectedType TypeOf(ValueType type, bool by_reference) {
  switch (type) {
    case ValueType::kString:
      return {by_reference ? 1 : 0, VT_BSTR};
    case ValueType::kLong:
      return {by_reference ? 1 : 0, VT_I4};
    case ValueType::kBoolean:
      return {by_reference ? 1 : 0, VT_BOOL};
    case ValueType::kVariant:
      return {by_reference ? 1 : 0, VT_VARIANT};
    case ValueType::kResultset:  // an interface pointer, passed by reference
      return {by_reference ? 2 : 1, VT_USERDEFINED,
              &automation::kResultsetInterface};
    case ValueType::kDatabase:
      return {by_reference ? 2 : 1, VT_USERDEFINED,
              &automation::kDatabaseInterface};
    case ValueType::kNone:
      break;
  }
  return {0, VT_EMPTY};
}

std::string CheckType(ITypeInfo* info, const TYPEDESC& desc,
                      ExpectedType want) {
  const TYPEDESC* t = &desc;
  for (int i = 0; i < want.pointers; ++i) {
    if (t->vt != VT_PTR) return "not a pointer at level " + std::to_string(i);
    t = t->lptdesc;
  }
  if (t->vt != want.vt) {
    return "vt " + std::to_string(t->vt) + ", expected " +
           std::to_string(want.vt);
  }
  if (t->vt == VT_USERDEFINED) {
    Ref<ITypeInfo> ref;
    if (info->GetRefTypeInfo(t->hreftype, ref.put()) != S_OK) {
      return "unresolved user type";
    }
    TYPEATTR attr = AttrOf(ref.get());
    if (attr.guid != ToGuid(want.refers_to->iid)) {
      return "refers to another type than " + std::string(want.refers_to->name);
    }
  }
  return "";
}

// One interface in both views: the vtable (TKIND_INTERFACE) and the
// dispatch view of the dual interface.
void CheckInterface(ITypeInfo* dispatch_view, const InterfaceDesc& desc) {
  TYPEATTR dattr = AttrOf(dispatch_view);
  EXPECT_EQ(dattr.typekind, TKIND_DISPATCH);
  // widl records the OLE-automation flag on the vtable view only.
  EXPECT_EQ(dattr.wTypeFlags,
            desc.type_flags & ~static_cast<unsigned>(TYPEFLAG_FOLEAUTOMATION));
  EXPECT_EQ(dattr.wMajorVerNum, desc.major_version);
  EXPECT_EQ(dattr.wMinorVerNum, desc.minor_version);
  EXPECT_EQ(NameOf(dispatch_view), Wide(desc.name));

  HREFTYPE ref = 0;
  ASSERT_EQ(dispatch_view->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref),
            S_OK)
      << "not a dual interface";
  Ref<ITypeInfo> vtable;
  ASSERT_EQ(dispatch_view->GetRefTypeInfo(ref, vtable.put()), S_OK);
  TYPEATTR attr = AttrOf(vtable.get());
  EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr.guid, ToGuid(desc.iid));
  EXPECT_EQ(attr.wTypeFlags, desc.type_flags);
  EXPECT_EQ(attr.wTypeFlags, 0x11D0);
  EXPECT_EQ(attr.wMajorVerNum, desc.major_version);
  EXPECT_EQ(attr.wMinorVerNum, desc.minor_version);
  EXPECT_EQ(
      attr.cbSizeVft,
      (automation::kFirstMemberSlot + desc.members.size()) * sizeof(void*));

  // Derived from IDispatch, which comes from stdole2.tlb.
  ASSERT_EQ(attr.cImplTypes, 1);
  HREFTYPE base_ref = 0;
  ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &base_ref), S_OK);
  Ref<ITypeInfo> base;
  ASSERT_EQ(vtable->GetRefTypeInfo(base_ref, base.put()), S_OK);
  EXPECT_EQ(AttrOf(base.get()).guid, IID_IDispatch);
  Ref<ITypeLib> base_lib;
  UINT base_index = 0;
  ASSERT_EQ(base->GetContainingTypeLib(base_lib.put(), &base_index), S_OK);
  TLIBATTR* base_lib_attr = nullptr;
  ASSERT_EQ(base_lib->GetLibAttr(&base_lib_attr), S_OK);
  EXPECT_EQ(base_lib_attr->guid, kLibidStdole);
  base_lib->ReleaseTLibAttr(base_lib_attr);

  ASSERT_EQ(attr.cFuncs, desc.members.size());
  for (size_t i = 0; i < desc.members.size(); ++i) {
    const MemberDesc& m = desc.members[i];
    SCOPED_TRACE(std::string(m.name) + " (slot " +
                 std::to_string(automation::kFirstMemberSlot + i) + ")");
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(UINT(i), &f), S_OK);
    EXPECT_EQ(f->memid, m.id);
    EXPECT_EQ(int(f->invkind), int(m.kind));
    EXPECT_EQ(size_t(f->oVft),
              (automation::kFirstMemberSlot + i) * sizeof(void*));
    EXPECT_EQ(f->callconv, CC_STDCALL);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    const size_t with_result =
        m.parameters.size() + (m.result != ValueType::kNone);
    ASSERT_EQ(size_t(f->cParams), with_result);

    // Names: the member, then each named parameter (the result and the
    // DataBasePath write's value have none).
    std::vector<BSTR> names(with_result + 1, nullptr);
    UINT got = 0;
    ASSERT_EQ(vtable->GetNames(m.id, names.data(), UINT(names.size()), &got),
              S_OK);
    std::vector<std::wstring> want_names = {Wide(m.name)};
    for (const ParameterDesc& p : m.parameters) {
      if (!p.name.empty()) want_names.push_back(Wide(p.name));
    }
    std::vector<std::wstring> got_names;
    for (UINT k = 0; k < got; ++k) {
      got_names.push_back(names[k] ? names[k] : L"");
    }
    for (BSTR b : names) SysFreeString(b);
    // widl names an unnamed result "a"; the result's name is no part of
    // the interface, so one name past the parameters is let through where
    // the member has a result. GetNames by ID answers for the read of a
    // property (DataBasePath, a command's Parameter) when asked for its
    // write.
    const bool has_read =
        automation::FindMember(
            desc, m.id, uint16_t(automation::MemberKind::kPropertyGet)) !=
        nullptr;
    const bool result_named =
        got_names.size() == want_names.size() + 1 &&
        (m.result != ValueType::kNone ||
         (m.kind == automation::MemberKind::kPropertyPut && has_read));
    if (result_named) got_names.pop_back();
    EXPECT_EQ(got_names, want_names);

    for (size_t k = 0; k < m.parameters.size(); ++k) {
      const ParameterDesc& p = m.parameters[k];
      SCOPED_TRACE("parameter " + std::to_string(k));
      const ELEMDESC& e = f->lprgelemdescParam[k];
      USHORT want = PARAMFLAG_FIN;
      if (p.passing == Passing::kInOut) want |= PARAMFLAG_FOUT;
      if (p.optional) want |= PARAMFLAG_FOPT;
      EXPECT_EQ(e.paramdesc.wParamFlags, want);
      EXPECT_EQ(CheckType(vtable.get(), e.tdesc,
                          TypeOf(p.type, p.passing == Passing::kInOut)),
                "");
    }
    if (m.result != ValueType::kNone) {
      const ELEMDESC& e = f->lprgelemdescParam[m.parameters.size()];
      EXPECT_EQ(e.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
      EXPECT_EQ(CheckType(vtable.get(), e.tdesc, TypeOf(m.result, true)), "");
    }
    vtable->ReleaseFuncDesc(f);
  }

  // Late binding resolves names in any letter case to the same IDs.
  for (const MemberDesc& m : desc.members) {
    std::wstring name = Wide(m.name);
    for (wchar_t& c : name) c = (c >= L'a' && c <= L'z') ? c - 32 : c;
    LPOLESTR names[] = {name.data()};
    MEMBERID id = 0;
    ASSERT_EQ(dispatch_view->GetIDsOfNames(names, 1, &id), S_OK) << Ascii(name);
    EXPECT_EQ(id, m.id) << Ascii(name);
  }
}

TEST_F(TypeLibrary, InterfacesWithEveryMember) {
  for (const ClassDesc& cls : kLibrary.classes) {
    const InterfaceDesc& desc = *cls.default_interface;
    SCOPED_TRACE(std::string(desc.name));
    Ref<ITypeInfo> info = InfoOf(ToGuid(desc.iid));
    ASSERT_TRUE(info);
    CheckInterface(info.get(), desc);
  }
}

std::wstring HelpOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  Bstr help;
  EXPECT_EQ(info->GetDocumentation(id, nullptr, help.put(), nullptr, nullptr),
            S_OK);
  return help.str();
}

// What an object browser shows: the help string of each class, each
// interface and every member, read back from the file's type library (for
// each function in slot order, through its member ID) against the type
// description, and through the library's own index too.
TEST_F(TypeLibrary, HelpStringsOfClassesInterfacesAndMembers) {
  for (const ClassDesc& cls : kLibrary.classes) {
    SCOPED_TRACE(std::string(cls.name));
    Ref<ITypeInfo> coclass = InfoOf(ToGuid(cls.clsid));
    ASSERT_TRUE(coclass);
    EXPECT_FALSE(cls.help_string.empty());
    EXPECT_EQ(HelpOf(coclass.get()), Wide(cls.help_string));

    const InterfaceDesc& desc = *cls.default_interface;
    Ref<ITypeInfo> dispatch_view = InfoOf(ToGuid(desc.iid));
    ASSERT_TRUE(dispatch_view);
    EXPECT_EQ(HelpOf(dispatch_view.get()), Wide(desc.help_string));
    HREFTYPE ref = 0;
    ASSERT_EQ(dispatch_view->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref),
              S_OK);
    Ref<ITypeInfo> vtable;
    ASSERT_EQ(dispatch_view->GetRefTypeInfo(ref, vtable.put()), S_OK);
    EXPECT_EQ(HelpOf(vtable.get()), Wide(desc.help_string));
    ASSERT_EQ(AttrOf(vtable.get()).cFuncs, desc.members.size());
    for (UINT i = 0; i < desc.members.size(); ++i) {
      const MemberDesc& m = desc.members[i];
      SCOPED_TRACE(std::string(m.name));
      FUNCDESC* func = nullptr;
      ASSERT_EQ(vtable->GetFuncDesc(i, &func), S_OK);
      const MEMBERID id = func->memid;
      vtable->ReleaseFuncDesc(func);
      EXPECT_EQ(id, m.id);
      EXPECT_FALSE(m.help_string.empty());
      EXPECT_EQ(HelpOf(vtable.get(), id), Wide(m.help_string));
      // Late-bound browsers read the dispatch view.
      EXPECT_EQ(HelpOf(dispatch_view.get(), id), Wide(m.help_string));
    }
  }
  for (UINT i = 0; i < lib_->GetTypeInfoCount(); ++i) {
    Bstr name, help;
    ASSERT_EQ(lib_->GetDocumentation(static_cast<INT>(i), name.put(),
                                     help.put(), nullptr, nullptr),
              S_OK);
    EXPECT_FALSE(help.str().empty()) << Ascii(name.str());
  }
}

TEST_F(TypeLibrary, MemberIdsWithoutMembers) {
  struct Absent {
    const InterfaceDesc* iface;
    MEMBERID id;
  } absent[] = {{&automation::kResultsetInterface, 0x6003000C},
                {&automation::kDatabaseInterface, 0x60030000},
                {&automation::kDatabaseInterface, 0x60030001}};
  for (const Absent& a : absent) {
    Ref<ITypeInfo> info = InfoOf(ToGuid(a.iface->iid));
    ASSERT_TRUE(info);
    Ref<ITypeInfo2> info2;
    ASSERT_EQ(info->QueryInterface(IID_ITypeInfo2, info2.put_void()), S_OK);
    UINT index = 0;
    for (INVOKEKIND kind :
         {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT}) {
      EXPECT_NE(info2->GetFuncIndexOfMemId(a.id, kind, &index), S_OK)
          << std::hex << a.id;
    }
  }
}

// The interface identities as 20-byte resources: a 32-bit length 16, then
// the identity's 16 bytes.
TEST(ComponentFile, InterfaceIdentityResources) {
  HMODULE module =
      LoadLibraryExW(DllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  struct Record {
    const wchar_t* type;
    const InterfaceDesc* iface;
  } records[] = {{L"_IID_DATABASE", &automation::kDatabaseInterface},
                 {L"_IID_RESULTSET", &automation::kResultsetInterface}};
  for (const Record& r : records) {
    SCOPED_TRACE(Ascii(r.type));
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), r.type);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(module, found), 20u);
    const auto* bytes = static_cast<const unsigned char*>(
        LockResource(LoadResource(module, found)));
    ASSERT_NE(bytes, nullptr);
    DWORD length = 0;
    memcpy(&length, bytes, 4);
    EXPECT_EQ(length, 16u);
    GUID guid;
    memcpy(&guid, bytes + 4, 16);
    EXPECT_EQ(guid, ToGuid(r.iface->iid));
  }
  // The type library is resource TYPELIB 1, language neutral.
  EXPECT_NE(FindResourceExW(module, L"TYPELIB", MAKEINTRESOURCEW(1),
                            MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)),
            nullptr);
  FreeLibrary(module);
}

TEST(ComponentFile, VersionRecord) {
  const std::wstring path = DllPath();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\",
                             reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0u);
  EXPECT_EQ(fixed->dwFileVersionLS, 1u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0u);
  EXPECT_EQ(fixed->dwProductVersionLS, 1u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);

  struct Text {
    const wchar_t* name;
    const wchar_t* value;
  } texts[] = {
      {L"FileDescription", L"Quintera"}, {L"InternalName", L"Quintera"},
      {L"ProductName", L"Quintera"},     {L"OriginalFilename", L"Quintera.dll"},
      {L"FileVersion", L"0.00.0001"},    {L"ProductVersion", L"0.00.0001"},
      {L"OLESelfRegister", L""}};
  for (const Text& t : texts) {
    SCOPED_TRACE(Ascii(t.name));
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + t.name;
    wchar_t* value = nullptr;
    length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(),
                               reinterpret_cast<void**>(&value), &length));
    std::wstring got = value && length ? std::wstring(value) : std::wstring();
    EXPECT_EQ(got, t.value);
  }
}

}  // namespace
}  // namespace quintera::comtest
