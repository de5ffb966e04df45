// The floor of a script's call: VBScript and JScript hosted in one Windows
// process (IActiveScript), each timing `x = obj.Value("name")` on
//
//   bare    an IDispatch of a single member that does nothing and returns
//           Empty: what the script engine alone costs per call
//   text    the same, returning a new BSTR of the cell's text (12
//           characters): the engine plus the one allocation any string
//           result needs
//   held    the component's resultset holding a table given to ArrayValues
//           (its cells kept as values: a read copies one)
//   rs      the component's resultset loaded by database.Execute, as the
//           scripts of bench/scripts load theirs (a cell's value is made
//           when it is read)
//   dict    Scripting.Dictionary's Item("name")
//
// net of an empty loop, in alternated rounds. The lines "bare / dict" and
// "text / dict" are the lowest ratio any component could reach against the
// dictionary on this engine. Built and run under Wine by
// scripts/bench-scripts.sh; FOLDER takes the database file.
//
//   script_floor.exe FOLDER [CALLS] [ROUNDS]
#include <windows.h>
// After windows.h, which they need.
#include <oaidl.h>
#include <objbase.h>
// The scripting identities defined here (the import library lacks some).
#include <initguid.h>
// After initguid.h.
#include <activscp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bare_object.h"
#include "dispatch_client.h"

namespace {

// The host: names the objects, reports script errors.
class Site final : public IActiveScriptSite {
 public:
  struct Item {
    const wchar_t* name;
    IUnknown* object;
  };
  explicit Site(std::vector<Item> items) : items_(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
      *out = static_cast<IActiveScriptSite*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask,
                                        IUnknown** unknown,
                                        ITypeInfo** info) override {
    if (mask & SCRIPTINFO_ITYPEINFO) *info = nullptr;
    for (const Item& item : items_) {
      if (_wcsicmp(item.name, name) == 0) {
        if (mask & SCRIPTINFO_IUNKNOWN) {
          item.object->AddRef();
          *unknown = item.object;
        }
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*,
                                              const EXCEPINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info{};
    error->GetExceptionInfo(&info);
    std::fprintf(stderr, "script error: %ls\n",
                 info.bstrDescription ? info.bstrDescription : L"?");
    std::exit(2);
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

// A resultset holding the table {"name"; "name-0000001"}, on row 1.
IDispatch* HeldResultset() {
  IDispatch* rs = Create(L"Quintera.resultset");
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {1, 0}};  // rows, then columns
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  const wchar_t* texts[] = {L"name", L"name-0000001"};
  for (LONG r = 0; r < 2; ++r) {
    LONG at[2] = {r, 0};
    VARIANT cell;
    V_VT(&cell) = VT_BSTR, V_BSTR(&cell) = SysAllocString(texts[r]);
    SafeArrayPutElement(sa, at, &cell);
    VariantClear(&cell);
  }
  VARIANT table;
  V_VT(&table) = VT_ARRAY | VT_VARIANT, V_ARRAY(&table) = sa;
  Call(rs, L"ArrayValues", DISPATCH_PROPERTYPUT, &table, 1);
  VariantClear(&table);
  VARIANT row;
  V_VT(&row) = VT_I4, V_I4(&row) = 1;
  Call(rs, L"MoveTo", DISPATCH_METHOD, &row, 1);
  return rs;
}

struct Language {
  const wchar_t* prog_id;
  const char* label;
  // The loop functions, and the call that runs one over `calls` calls
  // (%ls: the function's suffix, %ld: the calls).
  const wchar_t* functions;
  const wchar_t* call;
};

const Language kLanguages[] = {
    {L"VBScript", "vbscript",
     L"Function LoopEmpty(n)\n  Dim i, x\n  For i = 1 To n\n    x = i\n  "
     L"Next\nEnd Function\n"
     L"Function LoopBare(n)\n  Dim i, x\n  For i = 1 To n\n    x = "
     L"bare.Value(\"name\")\n  Next\nEnd Function\n"
     L"Function LoopText(n)\n  Dim i, x\n  For i = 1 To n\n    x = "
     L"text.Value(\"name\")\n  Next\nEnd Function\n"
     L"Function LoopHeld(n)\n  Dim i, x\n  For i = 1 To n\n    x = "
     L"held.Value(\"name\")\n  Next\nEnd Function\n"
     L"Function LoopRs(n)\n  Dim i, x\n  For i = 1 To n\n    x = "
     L"rs.Value(\"name\")\n  Next\nEnd Function\n"
     L"Function LoopDict(n)\n  Dim i, x\n  For i = 1 To n\n    x = "
     L"dict.Item(\"name\")\n  Next\nEnd Function\n",
     L"Loop%ls %ld\n"},
    {L"JScript", "jscript",
     L"function LoopEmpty(n) { var x; for (var i = 0; i < n; i++) x = i; }\n"
     L"function LoopBare(n) { var x; for (var i = 0; i < n; i++) x = "
     L"bare.Value(\"name\"); }\n"
     L"function LoopText(n) { var x; for (var i = 0; i < n; i++) x = "
     L"text.Value(\"name\"); }\n"
     L"function LoopHeld(n) { var x; for (var i = 0; i < n; i++) x = "
     L"held.Value(\"name\"); }\n"
     L"function LoopRs(n) { var x; for (var i = 0; i < n; i++) x = "
     L"rs.Value(\"name\"); }\n"
     L"function LoopDict(n) { var x; for (var i = 0; i < n; i++) x = "
     L"dict.Item(\"name\"); }\n",
     L"Loop%ls(%ld);\n"},
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Parse(IActiveScriptParse* parse, const wchar_t* code) {
  EXCEPINFO info{};
  if (FAILED(parse->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, 0,
                                    nullptr, &info))) {
    std::fprintf(stderr, "script failed\n");
    std::exit(2);
  }
}

void Run(const Language& language, Site& site, long calls, int rounds) {
  CLSID clsid;
  IActiveScript* engine = nullptr;
  IActiveScriptParse* parse = nullptr;
  if (FAILED(CLSIDFromProgID(language.prog_id, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IActiveScript,
                              reinterpret_cast<void**>(&engine))) ||
      FAILED(engine->QueryInterface(IID_IActiveScriptParse,
                                    reinterpret_cast<void**>(&parse))) ||
      FAILED(parse->InitNew()) || FAILED(engine->SetScriptSite(&site))) {
    std::fprintf(stderr, "cannot start %ls\n", language.prog_id);
    std::exit(2);
  }
  for (const Site::Item& item : site.items()) {
    engine->AddNamedItem(item.name, SCRIPTITEM_ISVISIBLE);
  }
  Parse(parse, language.functions);
  engine->SetScriptState(SCRIPTSTATE_STARTED);

  const wchar_t* loops[] = {L"Empty", L"Bare", L"Text",
                            L"Held",  L"Rs",   L"Dict"};
  constexpr int kLoops = 6;
  std::vector<double> net[kLoops];
  std::vector<double> ratio_rs, ratio_bare, ratio_text;
  for (int round = 0; round < rounds; ++round) {
    double seconds[kLoops];
    for (int k = 0; k < kLoops; ++k) {
      wchar_t code[64];
      std::swprintf(code, 64, language.call, loops[k], calls);
      const double t = Now();
      Parse(parse, code);
      seconds[k] = Now() - t;
    }
    double us[kLoops];
    for (int k = 1; k < kLoops; ++k) {
      us[k] = (seconds[k] - seconds[0]) * 1e6 / double(calls);
      net[k].push_back(us[k]);
    }
    ratio_rs.push_back(us[4] / us[5]);
    ratio_bare.push_back(us[1] / us[5]);
    ratio_text.push_back(us[2] / us[5]);
    std::printf(
        "%s round %d: bare %.3f, text %.3f, held %.3f, rs %.3f, dict %.3f us "
        "net; rs / dict %.2f\n",
        language.label, round + 1, us[1], us[2], us[3], us[4], us[5],
        ratio_rs.back());
  }
  std::printf(
      "%s median: bare %.3f, text %.3f, held %.3f, rs %.3f, dict %.3f us "
      "net; rs / dict %.2f (goal <= 0.50), floor: bare / dict %.2f, text / "
      "dict %.2f\n",
      language.label, Median(net[1]), Median(net[2]), Median(net[3]),
      Median(net[4]), Median(net[5]), Median(ratio_rs), Median(ratio_bare),
      Median(ratio_text));
  engine->Close();
  parse->Release();
  engine->Release();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: script_floor FOLDER [CALLS] [ROUNDS]\n");
    return 2;
  }
  const long calls = argc > 2 ? std::atol(argv[2]) : 200000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  CoInitialize(nullptr);
  Bare bare(nullptr);
  Bare text(L"name-0000001");
  IDispatch* held = HeldResultset();
  const std::wstring folder(argv[1], argv[1] + std::strlen(argv[1]));
  IDispatch* db = nullptr;
  IDispatch* rs = ExecutedResultset(folder.c_str(), &db);
  IDispatch* dict = Create(L"Scripting.Dictionary");
  VARIANT kv[2];  // rgvarg: last argument first
  V_VT(&kv[0]) = VT_BSTR, V_BSTR(&kv[0]) = SysAllocString(L"name-0000001");
  V_VT(&kv[1]) = VT_BSTR, V_BSTR(&kv[1]) = SysAllocString(L"name");
  Call(dict, L"Add", DISPATCH_METHOD, kv, 2);
  VariantClear(&kv[0]);
  VariantClear(&kv[1]);
  Site site({{L"bare", &bare},
             {L"text", &text},
             {L"held", held},
             {L"rs", rs},
             {L"dict", dict}});
  for (const Language& language : kLanguages) {
    Run(language, site, calls, rounds);
  }
  Call(db, L"CloseDataBase", DISPATCH_METHOD, nullptr, 0);
  db->Release();
  held->Release();
  rs->Release();
  dict->Release();
  CoUninitialize();
  return 0;
}
