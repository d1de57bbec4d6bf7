// A test's browser is built on the same declarations as the plug-in, and would agree with any mistake in them.
// These are the figures that real browsers use.
#include "plugin/npapi/Npapi.h"

#define ASSERT_OFFSET(Record, field, offset) static_assert(offsetof(Record, field) == (offset))
#define ASSERT_SLOT(Table, function, slot) ASSERT_OFFSET(Table, function, 4 * (slot))

static_assert(sizeof(bool) == 1 && sizeof(NPError) == 2 && sizeof(NPPVariable) == 4);

static_assert(sizeof(NPInstance) == 8);
ASSERT_OFFSET(NPInstance, pdata, 0);

static_assert(sizeof(NPWindow) == 32);
ASSERT_OFFSET(NPWindow, window, 0);
ASSERT_OFFSET(NPWindow, width, 12);
ASSERT_OFFSET(NPWindow, type, 28);

static_assert(sizeof(NPString) == 8);
ASSERT_OFFSET(NPString, length, 4);

static_assert(sizeof(NPObject) == 8);
ASSERT_OFFSET(NPObject, referenceCount, 4);

static_assert(sizeof(NPVariant) == 16);
ASSERT_OFFSET(NPVariant, boolValue, 8);
static_assert(NPVariantType::Void == NPVariantType{0} && NPVariantType::Null == NPVariantType{1} &&
              NPVariantType::Bool == NPVariantType{2} && NPVariantType::Int32 == NPVariantType{3} &&
              NPVariantType::Double == NPVariantType{4} && NPVariantType::String == NPVariantType{5} &&
              NPVariantType::Object == NPVariantType{6});

static_assert(sizeof(NPClass) == 52);
ASSERT_SLOT(NPClass, allocate, 1);
ASSERT_SLOT(NPClass, deallocate, 2);
ASSERT_SLOT(NPClass, invalidate, 3);
ASSERT_SLOT(NPClass, hasMethod, 4);
ASSERT_SLOT(NPClass, invoke, 5);
ASSERT_SLOT(NPClass, construct, 12);

ASSERT_OFFSET(NPPluginFuncs, version, 2);
ASSERT_SLOT(NPPluginFuncs, newp, 1);
ASSERT_SLOT(NPPluginFuncs, destroy, 2);
ASSERT_SLOT(NPPluginFuncs, setwindow, 3);
ASSERT_SLOT(NPPluginFuncs, newstream, 4);
ASSERT_SLOT(NPPluginFuncs, destroystream, 5);
ASSERT_SLOT(NPPluginFuncs, asfile, 6);
ASSERT_SLOT(NPPluginFuncs, writeready, 7);
ASSERT_SLOT(NPPluginFuncs, write, 8);
ASSERT_SLOT(NPPluginFuncs, print, 9);
ASSERT_SLOT(NPPluginFuncs, event, 10);
ASSERT_SLOT(NPPluginFuncs, urlnotify, 11);
ASSERT_SLOT(NPPluginFuncs, getvalue, 13);
ASSERT_SLOT(NPPluginFuncs, setvalue, 14);

static_assert(sizeof(NPBrowserFuncs) == 236);
ASSERT_OFFSET(NPBrowserFuncs, version, 2);
ASSERT_SLOT(NPBrowserFuncs, MemAlloc, 9);
ASSERT_SLOT(NPBrowserFuncs, GetStringIdentifier, 22);
ASSERT_SLOT(NPBrowserFuncs, CreateObject, 28);
ASSERT_SLOT(NPBrowserFuncs, RetainObject, 29);
ASSERT_SLOT(NPBrowserFuncs, ReleaseObject, 30);
ASSERT_SLOT(NPBrowserFuncs, InvokeDefault, 32);
ASSERT_SLOT(NPBrowserFuncs, ReleaseVariantValue, 39);
ASSERT_SLOT(NPBrowserFuncs, UnscheduleTimer, 50);
