#!/usr/bin/env python3
"""Splits the single C file that wasm2c writes into a shared header, a module
file (data segments, tables, exports, instantiation) and N files of function
bodies, so that the compiler needs far less memory per job and the parts can
be compiled in parallel.

Usage: split_wasm2c.py INPUT.c OUTDIR N
Writes OUTDIR/pdfium-shared.h, OUTDIR/pdfium-module.c, OUTDIR/pdfium-funcs-K.c
(K = 0..N-1). Files whose content did not change are left untouched so that
their objects are not rebuilt.
"""
import os
import re
import sys

# A definition's parameter list may wrap onto following lines.
FUNC_START = re.compile(r'^static (u32|u64|f32|f64|void|v128) (w2c_\w+)\(')
FUNC_DECL = re.compile(r'^static ((u32|u64|f32|f64|void|v128) w2c_\w+\(.*\);)$')
LOAD_SEGMENT = re.compile(r'^  LOAD_DATA\(instance->w2c_memory, (\d+u, data_segment_data_w2c_d\d+, \d+)\);$')


def fail(msg):
    sys.stderr.write('split_wasm2c: %s\n' % msg)
    sys.exit(1)


def find(lines, pred, start=0, what='marker'):
    for i in range(start, len(lines)):
        if pred(lines[i]):
            return i
    fail('not found: ' + what)


def write_if_changed(path, text):
    try:
        with open(path, 'r', encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 4:
        fail('usage: split_wasm2c.py INPUT.c OUTDIR N')
    src, outdir, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(src, 'r', encoding='utf-8') as f:
        lines = f.read().split('\n')

    i_flag = find(lines, lambda l: l.startswith('static bool s_module_initialized'), 0, 's_module_initialized')
    i_types = find(lines, lambda l: re.match(r'^static u32 func_types\[\d+\];$', l), i_flag, 'func_types')
    i_init_types = find(lines, lambda l: l.startswith('static void init_func_types(void)'), i_types, 'init_func_types')
    i_init_types_end = find(lines, lambda l: l == '}', i_init_types, 'end of init_func_types')
    i_globals = find(lines, lambda l: l.startswith('static void init_globals('), i_init_types_end, 'init_globals')
    i_elem = find(lines, lambda l: l.startswith('static void init_elem_instances('), i_globals, 'init_elem_instances')
    i_elem_end = find(lines, lambda l: l == '}', i_elem, 'end of init_elem_instances')
    i_exports = find(lines, lambda l: l == "/* export: 'memory' */", i_elem_end, 'exports')

    types_decl = lines[i_types]
    types_size = re.search(r'\[(\d+)\]', types_decl).group(1)

    # Shared header: the runtime helpers, the type table and every function
    # declaration, now with external (hidden) linkage.
    head = ['/* Generated from the wasm2c output by split_wasm2c.py. */',
            '#ifndef PDFIUM_SHARED_H_',
            '#define PDFIUM_SHARED_H_',
            '#if defined(__ELF__)',
            # System headers first: their functions must keep default
            # visibility, only the module's own symbols are hidden.
            '#include <alloca.h>',
            '#include <assert.h>',
            '#include <math.h>',
            '#include <setjmp.h>',
            '#include <stdbool.h>',
            '#include <stddef.h>',
            '#include <stdint.h>',
            '#include <stdlib.h>',
            '#include <string.h>',
            '#pragma GCC visibility push(hidden)',
            '#endif']
    # Each instance counts its own call depth, in the word right after its
    # record (host.h lays the two out together), so that instances on
    # different threads neither share a counter nor need a thread-local one.
    prelude = [l.replace('wasm_rt_call_stack_depth', 'HOST_CALL_DEPTH(instance)') for l in lines[:i_flag]]
    at = find(prelude, lambda l: l == '#include "pdfium.h"', 0, 'include of pdfium.h') + 1
    prelude[at:at] = ['typedef struct { Z_pdfium_instance_t instance; u32 call_depth; } pdfium_depth_view;',
                      '#define HOST_CALL_DEPTH(i) (((pdfium_depth_view*)(i))->call_depth)']
    head += prelude
    head.append('extern u32 pdfium_func_types[%s];' % types_size)
    head.append('#define func_types pdfium_func_types')
    decls = 0
    for l in lines[i_init_types_end + 1:i_globals]:
        m = FUNC_DECL.match(l)
        if m:
            head.append(m.group(1))
            decls += 1
        elif l.strip():
            fail('unexpected line among declarations: ' + l[:80])
    head += ['#if defined(__ELF__)', '#pragma GCC visibility pop',
             '#define HOST_HIDDEN __attribute__((visibility("hidden")))', '#else',
             '#define HOST_HIDDEN', '#endif', '#endif', '']
    if decls == 0:
        fail('no function declarations')

    # Function bodies, cut at function boundaries into parts of similar size.
    body = lines[i_elem_end + 1:i_exports]
    funcs = []
    cur = None
    for l in body:
        if cur is None:
            if not l.strip():
                continue
            m = FUNC_START.match(l)
            if not m:
                fail('unexpected line between functions: ' + l[:80])
            cur = [l[len('static '):]]
        else:
            cur.append(l)
            if l == '}':
                funcs.append('\n'.join(cur) + '\n')
                cur = None
    if cur is not None:
        fail('unterminated function')
    total = sum(len(f) for f in funcs)
    per_part = total / parts
    chunks = [[] for _ in range(parts)]
    acc = 0
    for f in funcs:
        k = min(parts - 1, int(acc / per_part))
        chunks[k].append(f)
        acc += len(f)

    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, 'pdfium-shared.h'), '\n'.join(head))
    for k, chunk in enumerate(chunks):
        text = '#include "pdfium-shared.h"\n\n' + '\n'.join(chunk)
        write_if_changed(os.path.join(outdir, 'pdfium-funcs-%d.c' % k), text)

    module = ['#include "pdfium-shared.h"', '']
    module.append('u32 pdfium_func_types[%s];' % types_size)
    module += lines[i_flag:i_types]
    module += lines[i_init_types:i_init_types_end + 1]
    # The initial data is not copied into each new instance: the host records
    # where each segment goes and fills a page of it on its first touch, so
    # an instance holds only the pages of data it uses.
    module.append('void host_image_segment(wasm_rt_memory_t*, u32, const u8*, u32) HOST_HIDDEN;')
    segments = 0
    for l in lines[i_globals:i_elem_end + 1]:
        m = LOAD_SEGMENT.match(l)
        if m:
            l = '  host_image_segment(&instance->w2c_memory, %s);' % m.group(1)
            segments += 1
        module.append(l)
    if segments == 0:
        fail('no data segments loaded at instantiation')
    module += lines[i_exports:]
    write_if_changed(os.path.join(outdir, 'pdfium-module.c'), '\n'.join(module))
    print('split_wasm2c: %d functions in %d parts' % (len(funcs), parts))


if __name__ == '__main__':
    main()
