// The uncontended cost of entering an instance of the component module:
// late-bound calls of the cheapest members (a property read, a cursor step,
// a cell read) through Invoke, and, for scale, the two guards a call could
// take on entry: a recursive mutex (calls wait for each other) and an
// atomic owner test (a call from a second thread is refused).
//
//   dispatch_bench [--module=PATH] [Google Benchmark flags]
//
// PATH is the Quintera.so to call (default: the one beside this program),
// so two builds of the module can be timed by the same program.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "quintera/automation/component.h"
#include "quintera/common/variant_array.h"
#include "quintera/platform/library_loader.h"

namespace quintera {
namespace {

using component::DispatchObject;

std::string g_module;

DispatchObject* NewResultset() {
  static DispatchObject* rs = [] {
    void* lib = platform::LoadLibraryAt(g_module);
    if (!lib) {
      std::fprintf(stderr, "cannot load %s\n", g_module.c_str());
      std::exit(2);
    }
    auto get = reinterpret_cast<component::DllGetClassObjectFn>(
        platform::DefaultLoader().Find(lib, "DllGetClassObject"));
    void* factory = nullptr;
    get(&automation::kResultsetClass.clsid, &automation::kIidClassFactory,
        &factory);
    void* out = nullptr;
    static_cast<component::ClassObject*>(factory)->CreateInstance(
        nullptr, &automation::kIidDispatch, &out);
    auto* object = static_cast<DispatchObject*>(out);
    // A header and three rows of one column.
    VariantTable table({Bound{0, 3}, Bound{0, 0}});
    table.At2(0, 0) = Variant::String(u"v");
    for (Long r = 1; r <= 3; ++r) table.At2(r, 0) = Variant::Long(r);
    Variant value = Variant::Array(std::move(table));
    automation::Argument arg = automation::Argument::ByValue(value);
    component::DispatchParams params{&arg, 1};
    const char16_t* name = u"ArrayValues";
    automation::MemberId id = 0;
    object->GetIDsOfNames(&name, 1, &id);
    object->Invoke(id, automation::kInvokePropertyPut, &params, nullptr,
                   nullptr, nullptr);
    return object;
  }();
  return rs;
}

automation::MemberId IdOf(DispatchObject* object, const char16_t* name) {
  automation::MemberId id = 0;
  object->GetIDsOfNames(&name, 1, &id);
  return id;
}

void BM_InvokeRowNumber(benchmark::State& state) {
  DispatchObject* rs = NewResultset();
  automation::MemberId id = IdOf(rs, u"RowNumber");
  component::DispatchParams none;
  Variant result;
  for (auto _ : state) {
    rs->Invoke(id, automation::kInvokePropertyGet, &none, &result, nullptr,
               nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_InvokeRowNumber);

void BM_InvokeMoveTo(benchmark::State& state) {
  DispatchObject* rs = NewResultset();
  automation::MemberId id = IdOf(rs, u"MoveTo");
  Variant row = Variant::Long(1);
  automation::Argument arg = automation::Argument::ByValue(row);
  component::DispatchParams params{&arg, 1};
  for (auto _ : state) {
    rs->Invoke(id, automation::kInvokeMethod, &params, nullptr, nullptr,
               nullptr);
  }
}
BENCHMARK(BM_InvokeMoveTo);

void BM_InvokeValue(benchmark::State& state) {
  DispatchObject* rs = NewResultset();
  automation::MemberId move = IdOf(rs, u"MoveTo");
  Variant row = Variant::Long(2);
  automation::Argument row_arg = automation::Argument::ByValue(row);
  component::DispatchParams to_row{&row_arg, 1};
  rs->Invoke(move, automation::kInvokeMethod, &to_row, nullptr, nullptr,
             nullptr);
  automation::MemberId id = IdOf(rs, u"Value");
  Variant field = Variant::String(u"v");
  automation::Argument arg = automation::Argument::ByValue(field);
  component::DispatchParams params{&arg, 1};
  Variant result;
  for (auto _ : state) {
    rs->Invoke(id, automation::kInvokeMethod, &params, &result, nullptr,
               nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_InvokeValue);

void BM_RecursiveMutexEnterLeave(benchmark::State& state) {
  std::recursive_mutex lock;
  for (auto _ : state) {
    lock.lock();
    benchmark::ClobberMemory();
    lock.unlock();
  }
}
BENCHMARK(BM_RecursiveMutexEnterLeave);

void BM_AtomicOwnerEnterLeave(benchmark::State& state) {
  std::atomic<pthread_t> owner{pthread_t()};
  const pthread_t self = pthread_self();
  for (auto _ : state) {
    pthread_t expected = pthread_t();
    bool entered = owner.compare_exchange_strong(expected, self);
    benchmark::DoNotOptimize(entered);
    owner.store(pthread_t(), std::memory_order_release);
  }
}
BENCHMARK(BM_AtomicOwnerEnterLeave);

}  // namespace
}  // namespace quintera

int main(int argc, char** argv) {
  std::vector<char*> rest;
  quintera::g_module = quintera::platform::OwnModuleFolder() + "Quintera.so";
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--module=", 9) == 0) {
      quintera::g_module = argv[i] + 9;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = int(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
