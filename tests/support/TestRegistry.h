/*
 * Collects the test classes for an area's executable. Each QUARNO_TEST creates a static Registrar
 * whose constructor appends a name and a factory to the shared list. main then builds each class
 * from that list and runs it.
 */
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace quarno::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

struct TestEntry {
    const char* name;
    TestFactory make;
};

// A function-local static exists before its first use, even when that use comes from another
// file's static initialiser.
inline std::vector<TestEntry>& registry() {
    static std::vector<TestEntry> entries;
    return entries;
}

struct Registrar {
    Registrar(const char* name, TestFactory make) { registry().push_back({name, std::move(make)}); }
};

} // namespace quarno::test

// Registers a QtTest class with the area's test executable.
#define QUARNO_TEST(Class)                                                                                   \
    static const ::quarno::test::Registrar quarnoTestRegistrar_##Class(                                      \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });
