/* tez._speedups: the calls an automation makes on every screen
 * (Session.update, .cursor, .find, .get_field) compiled against the
 * interpreter's C API, as the base class of tez.Session.
 *
 * They call TEZ32 through the function addresses the package's ctypes layer
 * bound (bind()), so there is one loaded library, and they let other
 * threads run during the call, as ctypes does (a call may wait on the
 * emulator's answer).  Each session keeps its own
 * words and field buffer; a position or field value equal to the last one
 * answered is answered with the same object.  Whatever is unusual goes to
 * the package's Python methods, which stay the reference (adopt()):
 * arguments of other types, ranges or names, text that is not ASCII, a
 * handle that is no 16-bit number, calls not yet bound.  A negative code is
 * raised by the package's own error path. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

/* The protocol between this module and the package (tez/_native.py). */
#define SPEEDUPS_VERSION 1

enum {
    kFieldSize = 3564, /* the widest screen: any field fits */
    kFound = 4,        /* TEZ_FOUND */
    kMostArguments = 8 /* arguments handed on without a heap copy */
};

/* TEZ32's calls as tez/tez.h declares them (the package is built without
 * that header; the build tree checks these against it). */
typedef int16_t (*UpdateCall)(int16_t handle, uint16_t flags);
typedef int16_t (*GetCursorCall)(int16_t handle, uint16_t* row, uint16_t* col);
typedef int16_t (*ScanCall)(int16_t handle, const char* text, uint16_t length, uint16_t* row,
                            uint16_t* col, uint16_t options);
typedef int16_t (*GetFieldCall)(int16_t handle, uint16_t row, uint16_t col, void* buffer,
                                uint16_t* length, uint16_t options);

#ifdef TEZ_CHECK_PROTOTYPES
#include "tez/tez.h"
#define SAME_TYPE(call, name) \
    _Static_assert(__builtin_types_compatible_p(call, __typeof__(&name)), #name)
SAME_TYPE(UpdateCall, TEZ_PsUpdate);
SAME_TYPE(GetCursorCall, TEZ_PsGetCursor);
SAME_TYPE(ScanCall, TEZ_PsScan);
SAME_TYPE(GetFieldCall, TEZ_PsGetField);
#endif

/* The bound calls; all four or none. */
static struct {
    UpdateCall update;
    GetCursorCall get_cursor;
    ScanCall scan;
    GetFieldCall get_field;
} g_tez;

/* What the package handed over: its Python methods, its error path and the
 * code page's decoder. */
static struct {
    PyObject *update, *cursor, *cursor_get, *find, *get_field;
    PyObject* fail;   /* _fail(rc, call, handle, session, method=...) */
    PyObject* decode; /* bytes -> str in the presentation space's code page */
    int ascii_half;   /* the code page's lower half is ASCII */
} g_py;

/* Interned names: parameters, C calls, Python methods. */
static PyObject *g_force, *g_text, *g_row, *g_col, *g_options, *g_ignore_case, *g_blank_is_nul,
    *g_anchored, *g_method_keyword;
static PyObject *g_ps_update, *g_ps_get_cursor, *g_ps_scan, *g_ps_get_field;
static PyObject *g_session_update, *g_session_cursor, *g_session_find, *g_session_get_field;

/* A position answered, kept for the next one. */
typedef struct {
    PyObject* tuple;
    uint16_t row, col;
} Position;

typedef struct {
    PyObject ob_base;
    PyObject* handle;    /* Session.handle as set */
    int16_t handle_word; /* the same as the calls take it, where handle_fast */
    char handle_fast;    /* handle is an int of 16 bits */
    uint16_t words[3];   /* row, column and length of the calls */
    Position cursor, found;
    PyObject* value; /* the last field value answered */
    char field[kFieldSize];
} Core;

/* ------------------------------------------------------------ helpers */

/* v as a word when it is an int from 0 to 65535 (what the Python methods
 * pass as ctypes passes it). */
static int word_of(PyObject* v, uint16_t* out) {
    if (!PyLong_CheckExact(v)) return 0;
    int overflow = 0;
    const long x = PyLong_AsLongAndOverflow(v, &overflow);
    if (overflow || x < 0 || x > 0xFFFF) return 0;
    *out = (uint16_t)x;
    return 1;
}

/* The truth of a flag when it is a bool, None or an int (no code of the
 * caller's runs for it). */
static int flag_of(PyObject* v, int* out) {
    if (v == NULL || v == Py_False || v == Py_None) {
        *out = 0;
        return 1;
    }
    if (v == Py_True) {
        *out = 1;
        return 1;
    }
    if (!PyLong_CheckExact(v)) return 0;
    *out = PyObject_IsTrue(v);
    return 1;
}

/* The parameter a keyword names, `count` when none: by identity (a call's
 * keywords are interned names), else by value. */
static Py_ssize_t parameter(PyObject* name, PyObject* const* names, Py_ssize_t count) {
    for (Py_ssize_t k = 0; k < count; ++k)
        if (names[k] == name) return k;
    for (Py_ssize_t k = 0; k < count; ++k)
        if (PyUnicode_Compare(names[k], name) == 0) return k;
    return count;
}

/* Spreads the arguments of a call over the slots of its parameters:
 * `names` are the parameters' names, the first `positional` of them may be
 * given by position.  0 when a keyword names no parameter, or one that is
 * already given: the Python method answers then. */
static int spread(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  PyObject* const* names, Py_ssize_t positional, Py_ssize_t count,
                  PyObject** slots) {
    if (nargs > positional) return 0;
    for (Py_ssize_t k = 0; k < nargs; ++k) slots[k] = args[k];
    const Py_ssize_t keywords = kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t j = 0; j < keywords; ++j) {
        const Py_ssize_t k = parameter(PyTuple_GET_ITEM(kwnames, j), names, count);
        if (k == count || slots[k] != NULL) return 0;
        slots[k] = args[nargs + j];
    }
    return 1;
}

/* The Python method `method` called as this one was, on self. */
static PyObject* python_method(PyObject* method, PyObject* self, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames) {
    if (method == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "tez._speedups: the package did not adopt it");
        return NULL;
    }
    const Py_ssize_t n = nargs + (kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames));
    PyObject* few[kMostArguments + 1];
    PyObject** all = n < kMostArguments ? few : PyMem_Malloc((size_t)(n + 1) * sizeof *all);
    if (all == NULL) return PyErr_NoMemory();
    all[0] = self;
    if (n > 0) memcpy(all + 1, args, (size_t)n * sizeof *all);
    PyObject* result = PyObject_Vectorcall(method, all, (size_t)nargs + 1, kwnames);
    if (all != few) PyMem_Free(all);
    return result;
}

/* Whether the compiled path may answer for this session. */
static int fast(const Core* self) { return self->handle_fast && g_tez.update != NULL; }

/* Raises a negative code through the package's error path, naming the
 * Python method.  -1 when it raised (it always does); 0 when it returned,
 * and the method goes on as the Python one would. */
static int failed(Core* self, int16_t rc, PyObject* call, PyObject* method) {
    if (g_py.fail == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "tez._speedups: the package did not adopt it");
        return -1;
    }
    PyObject* code = PyLong_FromLong(rc);
    if (code == NULL) return -1;
    PyObject* args[] = {code, call, self->handle, (PyObject*)self, method};
    PyObject* result = PyObject_Vectorcall(g_py.fail, args, 4, g_method_keyword);
    Py_DECREF(code);
    if (result == NULL) return -1;
    Py_DECREF(result);
    return 0;
}

/* (row, col), as the last tuple when that holds them. */
static PyObject* position(Position* last, uint16_t row, uint16_t col) {
    if (last->tuple == NULL || last->row != row || last->col != col) {
        PyObject* tuple = PyTuple_New(2);
        if (tuple == NULL) return NULL;
        PyObject* r = PyLong_FromLong(row);
        PyObject* c = PyLong_FromLong(col);
        if (r == NULL || c == NULL) {
            Py_XDECREF(r);
            Py_XDECREF(c);
            Py_DECREF(tuple);
            return NULL;
        }
        PyTuple_SET_ITEM(tuple, 0, r);
        PyTuple_SET_ITEM(tuple, 1, c);
        Py_XSETREF(last->tuple, tuple);
        last->row = row;
        last->col = col;
    }
    Py_INCREF(last->tuple);
    return last->tuple;
}

/* Whether n bytes are all below 128, eight at a time. */
static int is_ascii(const char* data, Py_ssize_t n) {
    uint64_t bits = 0;
    Py_ssize_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t eight;
        memcpy(&eight, data + k, 8);
        bits |= eight;
    }
    for (; k < n; ++k) bits |= (unsigned char)data[k];
    return (bits & UINT64_C(0x8080808080808080)) == 0;
}

/* The field value of n bytes as str, decoded as the Python method does:
 * ASCII as ASCII where the code page's lower half is ASCII, else by the
 * code page's decoder.  The last ASCII value is answered again while it
 * holds. */
static PyObject* field_value(Core* self, Py_ssize_t n) {
    const char* data = self->field;
    if (g_py.ascii_half) {
        PyObject* last = self->value;
        if (last != NULL && PyUnicode_GET_LENGTH(last) == n &&
            memcmp(PyUnicode_DATA(last), data, (size_t)n) == 0) {
            Py_INCREF(last);
            return last;
        }
        if (is_ascii(data, n)) {
            PyObject* text = PyUnicode_New(n, 127);
            if (text == NULL) return NULL;
            memcpy(PyUnicode_DATA(text), data, (size_t)n);
            Py_INCREF(text);
            Py_XSETREF(self->value, text);
            return text;
        }
    }
    PyObject* bytes = PyBytes_FromStringAndSize(data, n);
    if (bytes == NULL) return NULL;
    PyObject* text = PyObject_CallOneArg(g_py.decode, bytes);
    Py_DECREF(bytes);
    return text;
}

/* ------------------------------------------------------------ methods */

static PyObject* core_update(Core* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
    PyObject* names[] = {g_force};
    PyObject* slots[1] = {NULL};
    int force = 0;
    if (!fast(self) || !spread(args, nargs, kwnames, names, 1, 1, slots) ||
        !flag_of(slots[0], &force))
        return python_method(g_py.update, (PyObject*)self, args, nargs, kwnames);
    int16_t rc = 0;
    PyThreadState* released = PyEval_SaveThread();
    rc = g_tez.update(self->handle_word, force ? 1 : 0);
    PyEval_RestoreThread(released);
    if (rc < 0 && failed(self, rc, g_ps_update, g_session_update) < 0) return NULL;
    return PyBool_FromLong(rc == 1);
}

static PyObject* core_find(Core* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* names[] = {g_text, g_row, g_col, g_ignore_case, g_blank_is_nul, g_anchored};
    PyObject* slots[6] = {NULL, NULL, NULL, NULL, NULL, NULL};
    if (!fast(self) || !spread(args, nargs, kwnames, names, 3, 6, slots) || slots[0] == NULL)
        return python_method(g_py.find, (PyObject*)self, args, nargs, kwnames);
    PyObject* text = slots[0];
    const char* data = NULL;
    Py_ssize_t length = 0;
    if (PyBytes_CheckExact(text)) {
        data = PyBytes_AS_STRING(text);
        length = PyBytes_GET_SIZE(text);
    } else if (PyUnicode_CheckExact(text) && g_py.ascii_half
#if PY_VERSION_HEX < 0x030C0000
               && PyUnicode_READY(text) == 0
#endif
               && PyUnicode_IS_ASCII(text)) {
        data = (const char*)PyUnicode_DATA(text);
        length = PyUnicode_GET_LENGTH(text);
    }
    uint16_t row = 1, col = 1;
    int ignore_case = 0, blank_is_nul = 0, anchored = 0;
    if (data == NULL || length > 0xFFFF || (slots[1] != NULL && !word_of(slots[1], &row)) ||
        (slots[2] != NULL && !word_of(slots[2], &col)) || !flag_of(slots[3], &ignore_case) ||
        !flag_of(slots[4], &blank_is_nul) || !flag_of(slots[5], &anchored))
        return python_method(g_py.find, (PyObject*)self, args, nargs, kwnames);
    const uint16_t options =
        (uint16_t)((ignore_case ? 0x01 : 0) | (blank_is_nul ? 0x02 : 0) | (anchored ? 0x04 : 0));
    uint16_t* words = self->words;
    words[0] = row;
    words[1] = col;
    int16_t rc = 0;
    PyThreadState* released = PyEval_SaveThread();
    rc = g_tez.scan(self->handle_word, data, (uint16_t)length, &words[0], &words[1], options);
    PyEval_RestoreThread(released);
    if (rc == kFound) return position(&self->found, words[0], words[1]);
    if (rc < 0 && failed(self, rc, g_ps_scan, g_session_find) < 0) return NULL;
    Py_RETURN_NONE;
}

static PyObject* core_get_field(Core* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    PyObject* names[] = {g_row, g_col, g_options};
    PyObject* slots[3] = {NULL, NULL, NULL};
    uint16_t row = 0, col = 0, options = 0x20;
    if (!fast(self) || g_py.decode == NULL || !spread(args, nargs, kwnames, names, 3, 3, slots) ||
        slots[0] == NULL || slots[1] == NULL || !word_of(slots[0], &row) ||
        !word_of(slots[1], &col) || (slots[2] != NULL && !word_of(slots[2], &options)))
        return python_method(g_py.get_field, (PyObject*)self, args, nargs, kwnames);
    uint16_t* words = self->words;
    words[2] = kFieldSize;
    int16_t rc = 0;
    PyThreadState* released = PyEval_SaveThread();
    rc = g_tez.get_field(self->handle_word, row, col, self->field, &words[2], options);
    PyEval_RestoreThread(released);
    if (rc < 0 && failed(self, rc, g_ps_get_field, g_session_get_field) < 0) return NULL;
    return field_value(self, words[2] < kFieldSize ? words[2] : kFieldSize);
}

static PyObject* core_cursor(Core* self, void* closure) {
    (void)closure;
    if (!fast(self)) {
        if (g_py.cursor_get == NULL) return python_method(NULL, (PyObject*)self, NULL, 0, NULL);
        return PyObject_CallOneArg(g_py.cursor_get, (PyObject*)self);
    }
    uint16_t* words = self->words;
    int16_t rc = 0;
    PyThreadState* released = PyEval_SaveThread();
    rc = g_tez.get_cursor(self->handle_word, &words[0], &words[1]);
    PyEval_RestoreThread(released);
    if (rc < 0 && failed(self, rc, g_ps_get_cursor, g_session_cursor) < 0) return NULL;
    return position(&self->cursor, words[0], words[1]);
}

/* Setting or deleting the cursor raises what the Python property raises. */
static int core_set_cursor(Core* self, PyObject* value, void* closure) {
    (void)closure;
    if (g_py.cursor == NULL) {
        PyErr_SetString(PyExc_AttributeError, "cursor");
        return -1;
    }
    return Py_TYPE(g_py.cursor)->tp_descr_set(g_py.cursor, (PyObject*)self, value);
}

static PyObject* core_handle(Core* self, void* closure) {
    (void)closure;
    if (self->handle == NULL) {
        PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute 'handle'",
                     Py_TYPE(self)->tp_name);
        return NULL;
    }
    Py_INCREF(self->handle);
    return self->handle;
}

/* Session.handle: any object, as in the Python class; the calls are made
 * here only for an int of 16 bits. */
static int core_set_handle(Core* self, PyObject* value, void* closure) {
    (void)closure;
    if (value == NULL && self->handle == NULL) {
        PyErr_SetString(PyExc_AttributeError, "handle");
        return -1;
    }
    Py_XINCREF(value);
    Py_XSETREF(self->handle, value);
    self->handle_fast = 0;
    if (value != NULL && PyLong_CheckExact(value)) {
        int overflow = 0;
        const long x = PyLong_AsLongAndOverflow(value, &overflow);
        if (!overflow && x >= INT16_MIN && x <= INT16_MAX) {
            self->handle_word = (int16_t)x;
            self->handle_fast = 1;
        }
    }
    return 0;
}

static int core_traverse(Core* self, visitproc visit, void* arg) {
    Py_VISIT(self->handle);
    Py_VISIT(self->cursor.tuple);
    Py_VISIT(self->found.tuple);
    Py_VISIT(self->value);
    return 0;
}

static int core_clear(Core* self) {
    Py_CLEAR(self->handle);
    Py_CLEAR(self->cursor.tuple);
    Py_CLEAR(self->found.tuple);
    Py_CLEAR(self->value);
    self->handle_fast = 0;
    return 0;
}

static void core_dealloc(Core* self) {
    PyObject_GC_UnTrack(self);
    core_clear(self);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

static PyMethodDef core_methods[] = {
    {"update", (PyCFunction)(void (*)(void))core_update, METH_FASTCALL | METH_KEYWORDS,
     "update($self, /, force=False)\n--\n\n"
     "Whether the cached screen must be reloaded; force marks it stale."},
    {"find", (PyCFunction)(void (*)(void))core_find, METH_FASTCALL | METH_KEYWORDS,
     "find($self, /, text, row=1, col=1, *, ignore_case=False, blank_is_nul=False, "
     "anchored=False)\n--\n\n"
     "Where text stands on the screen, searching from row, col (row 0:\n"
     "from the cursor); None when it is not there."},
    {"get_field", (PyCFunction)(void (*)(void))core_get_field, METH_FASTCALL | METH_KEYWORDS,
     "get_field($self, /, row, col, options=32)\n--\n\n"
     "The value of the field that holds row, col, with its trailing NULs\n"
     "as blanks (TEZ_PsGetField options)."},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef core_getset[] = {
    {"cursor", (getter)core_cursor, (setter)core_set_cursor,
     "Row and column of the cursor, as the emulator tells.", NULL},
    {"handle", (getter)core_handle, (setter)core_set_handle, "The session's handle.", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyTypeObject g_core_type = {
    /* The macro ends with its own comma. */
    // clang-format off
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "tez._speedups.SessionCore",
    // clang-format on
    .tp_basicsize = sizeof(Core),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "The per-screen calls of tez.Session, compiled.",
    .tp_new = PyType_GenericNew,
    .tp_dealloc = (destructor)core_dealloc,
    .tp_traverse = (traverseproc)core_traverse,
    .tp_clear = (inquiry)core_clear,
    .tp_methods = core_methods,
    .tp_getset = core_getset,
};

/* ----------------------------------------------------- module functions */

/* bind(update, get_cursor, scan, get_field): the addresses of TEZ_PsUpdate,
 * TEZ_PsGetCursor, TEZ_PsScan and TEZ_PsGetField in the loaded library. */
static PyObject* speedups_bind(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    (void)module;
    void* found[4];
    if (nargs != 4) {
        PyErr_SetString(PyExc_TypeError, "bind() takes the four calls' addresses");
        return NULL;
    }
    for (int k = 0; k < 4; ++k) {
        found[k] = PyLong_AsVoidPtr(args[k]);
        if (found[k] == NULL) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "bind(): a null address");
            return NULL;
        }
    }
    /* Addresses of functions, handed over as numbers by ctypes. */
    memcpy(&g_tez.get_cursor, &found[1], sizeof found[1]);
    memcpy(&g_tez.scan, &found[2], sizeof found[2]);
    memcpy(&g_tez.get_field, &found[3], sizeof found[3]);
    memcpy(&g_tez.update, &found[0], sizeof found[0]);
    Py_RETURN_NONE;
}

static void keep(PyObject** slot, PyObject* value) {
    Py_XINCREF(value);
    Py_XSETREF(*slot, value);
}

/* adopt(update, cursor, find, get_field, fail): the Python methods (cursor
 * as its property) and the package's error path. */
static PyObject* speedups_adopt(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    (void)module;
    if (nargs != 5) {
        PyErr_SetString(PyExc_TypeError, "adopt() takes four methods and the error path");
        return NULL;
    }
    PyObject* getter = PyObject_GetAttrString(args[1], "fget");
    if (getter == NULL) return NULL;
    keep(&g_py.update, args[0]);
    keep(&g_py.cursor, args[1]);
    Py_XSETREF(g_py.cursor_get, getter);
    keep(&g_py.find, args[2]);
    keep(&g_py.get_field, args[3]);
    keep(&g_py.fail, args[4]);
    Py_RETURN_NONE;
}

/* codec(decode, ascii_half): the code page's decoder, and whether its lower
 * half is ASCII. */
static PyObject* speedups_codec(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    (void)module;
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "codec() takes a decoder and a flag");
        return NULL;
    }
    const int ascii_half = PyObject_IsTrue(args[1]);
    if (ascii_half < 0) return NULL;
    keep(&g_py.decode, args[0]);
    g_py.ascii_half = ascii_half;
    Py_RETURN_NONE;
}

static PyMethodDef speedups_functions[] = {
    {"bind", (PyCFunction)(void (*)(void))speedups_bind, METH_FASTCALL,
     "bind(update, get_cursor, scan, get_field)\n--\n\n"
     "The addresses of the four TEZ32 calls in the loaded library."},
    {"adopt", (PyCFunction)(void (*)(void))speedups_adopt, METH_FASTCALL,
     "adopt(update, cursor, find, get_field, fail)\n--\n\n"
     "The Python methods that answer what is unusual, and the error path."},
    {"codec", (PyCFunction)(void (*)(void))speedups_codec, METH_FASTCALL,
     "codec(decode, ascii_half)\n--\n\n"
     "The presentation space's decoder, and whether its lower half is ASCII."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "tez._speedups",
    .m_doc = "The per-screen calls of tez.Session, compiled.",
    .m_size = -1,
    .m_methods = speedups_functions,
};

/* Interns the names the methods compare keywords with and pass on. */
static int intern_names(void) {
    struct {
        PyObject** slot;
        const char* text;
    } names[] = {
        {&g_force, "force"},
        {&g_text, "text"},
        {&g_row, "row"},
        {&g_col, "col"},
        {&g_options, "options"},
        {&g_ignore_case, "ignore_case"},
        {&g_blank_is_nul, "blank_is_nul"},
        {&g_anchored, "anchored"},
        {&g_ps_update, "TEZ_PsUpdate"},
        {&g_ps_get_cursor, "TEZ_PsGetCursor"},
        {&g_ps_scan, "TEZ_PsScan"},
        {&g_ps_get_field, "TEZ_PsGetField"},
        {&g_session_update, "Session.update"},
        {&g_session_cursor, "Session.cursor"},
        {&g_session_find, "Session.find"},
        {&g_session_get_field, "Session.get_field"},
    };
    for (size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
        *names[k].slot = PyUnicode_InternFromString(names[k].text);
        if (*names[k].slot == NULL) return -1;
    }
    PyObject* method = PyUnicode_InternFromString("method");
    if (method == NULL) return -1;
    g_method_keyword = PyTuple_Pack(1, method);
    Py_DECREF(method);
    return g_method_keyword == NULL ? -1 : 0;
}

PyMODINIT_FUNC PyInit__speedups(void) {
    if (intern_names() < 0 || PyType_Ready(&g_core_type) < 0) return NULL;
    PyObject* module = PyModule_Create(&g_module);
    if (module == NULL) return NULL;
    Py_INCREF(&g_core_type);
    if (PyModule_AddObject(module, "SessionCore", (PyObject*)&g_core_type) < 0 ||
        PyModule_AddIntConstant(module, "VERSION", SPEEDUPS_VERSION) < 0) {
        Py_DECREF(&g_core_type);
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
