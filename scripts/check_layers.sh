#!/usr/bin/env bash
# The layer rule: every `#include "..."` of the tree points down the folder order, never up.
#
#   platform <- infra <- serial <- calls, config <- link <- client, service/core <- service/net
#   gameapi uses serial, calls and the cryptors of infra; launcher uses gameapi; bridge loads the
#   client library at run time and shares no code with it, only its public header.
#   examples are C hosts on the installed header alone (included as <quorlink.h>) and their own files.
#   testpeers, bench and fuzz are tooling: they may use the library folders (the loopback servers speak
#   the service's and the client's packets; fuzz also covers the launcher's decoders).
#
# Test support (platform/testing/, any `testing/` folder, `*_testing.h`) and testpeers/ are for tests
# only: `*_test.cpp`, `*_testprog.cpp`, test support itself and the tooling folders. Every C++ file
# must lie in a folder of the table, and every quoted include must name a file of the tree, so a new
# folder is placed in the order before it can include anything.
#
# Usage: check_layers.sh [root]   (default: the tree this script is in). Exit 0 when the rule holds.
set -euo pipefail

root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# folder: what its files may include (folders, or single files ending in .h).
table='
platform     platform
infra        platform infra
serial       platform infra serial
calls        platform infra serial calls
config       platform infra serial config
link         platform infra serial calls config link
client       platform infra serial calls config link client
service/core platform infra serial calls config link service/core
service/net  platform infra serial calls config link service/core service/net
gameapi      platform infra/stream_cryptor.h serial calls gameapi
launcher     platform infra/stream_cryptor.h serial calls gameapi launcher
bridge       platform infra serial calls config link client/include/quorlink.h gameapi bridge
testpeers    platform infra serial calls config link client service/core service/net gameapi testpeers
bench        platform infra serial calls config link client service/core service/net gameapi launcher testpeers bench
fuzz         platform infra serial calls config link client service/core service/net gameapi launcher testpeers fuzz
examples     examples
'

list_sources() {
    local patterns=('*.h' '*.hpp' '*.cpp' '*.cc' '*.inc' '*.ipp')
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
       [ "$(git -C "$root" rev-parse --show-toplevel)" = "$root" ]; then
        # Tracked and new files alike; build trees are ignored.
        git -C "$root" ls-files --cached --others --exclude-standard -- "${patterns[@]}"
    else
        (cd "$root" && find . -mindepth 1 \( -name '.*' -o -path './build*' \) -prune -o -type f \
            \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' -o -name '*.ipp' \) \
            -print | sed 's|^\./||')
    fi
}

list_sources | sort -u | awk -v root="$root" -v table="$table" '
function normalize(path,    parts, n, i, out, k, stack) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (k == 0) return ""; k--; continue }
        stack[++k] = parts[i]
    }
    out = ""
    for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") stack[i]
    return out
}
function dirname(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "" }
function basename(path) { sub(/.*\//, "", path); return path }
function exists(path) { return path in files }
# The folder of the table a path lies in: its longest row that is a prefix.
function folderOf(path,    f, best) {
    best = ""
    for (f in allowed)
        if (index(path "/", f "/") == 1 && length(f) > length(best)) best = f
    return best
}
function isTestSupport(path) { return path ~ /(^|\/)testing\// || basename(path) ~ /_testing\.(h|hpp|cpp)$/ }
function isTestContext(path, folder) {
    return basename(path) ~ /_test(prog)?\.cpp$/ || isTestSupport(path) ||
           folder == "testpeers" || folder == "bench" || folder == "fuzz"
}
function mayUse(folder, target, targetFolder,    n, i, entries) {
    n = split(allowed[folder], entries, " ")
    for (i = 1; i <= n; i++)
        if (entries[i] == targetFolder || entries[i] == target) return 1
    return 0
}
function violation(where, text) { print where ": " text; ++violations }
BEGIN {
    nrows = split(table, rows, "\n")
    for (r = 1; r <= nrows; r++) {
        if (split(rows[r], cells, " ") < 2) continue
        entry = ""
        for (c = 2; c in cells; c++) entry = entry " " cells[c]
        allowed[cells[1]] = entry
        delete cells
    }
}
{ files[$0] = 1; order[++count] = $0 }
END {
    if (count == 0) { print "layer rule: no C++ files found under " root; exit 1 }
    for (i = 1; i <= count; i++) {
        file = order[i]
        folder = folderOf(file)
        if (folder == "") { violation(file, "lies in no folder of the layer table (scripts/check_layers.sh)"); continue }
        testContext = isTestContext(file, folder)
        line = 0
        while ((getline text < (root "/" file)) > 0) {
            ++line
            if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
            name = text
            sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", name)
            sub(/".*/, "", name)
            ++includes
            target = normalize(dirname(file) "/" name)
            if (!exists(target)) target = normalize(name)
            where = file ":" line
            if (!exists(target)) { violation(where, "includes \"" name "\", which names no file of the tree"); continue }
            targetFolder = folderOf(target)
            if (targetFolder == "") { violation(where, "includes \"" name "\", which lies in no folder of the layer table"); continue }
            if (isTestSupport(target) && !testContext)
                violation(where, "includes test support \"" name "\" outside a test")
            else if (targetFolder == "testpeers" && testContext)
                continue
            else if (!mayUse(folder, target, targetFolder))
                violation(where, "includes \"" name "\" (" targetFolder "), which " folder "/ may not use")
        }
        close(root "/" file)
    }
    printf "layer rule: %d files, %d includes, %d violations\n", count, includes, violations
    exit violations > 0
}'
