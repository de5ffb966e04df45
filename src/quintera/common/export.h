// QUINTERA_API marks what libquintera exports: the classes and functions of
// the installed headers. Everything else in the library is compiled with
// hidden visibility, so it stays internal and never becomes part of the
// ABI. Windows builds export through their own definition files, so the
// macro is empty there.
#ifndef QUINTERA_COMMON_EXPORT_H_
#define QUINTERA_COMMON_EXPORT_H_

#if defined(_WIN32) || !defined(__GNUC__)
#define QUINTERA_API
#else
#define QUINTERA_API __attribute__((visibility("default")))
#endif

#endif  // QUINTERA_COMMON_EXPORT_H_
