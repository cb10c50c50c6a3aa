#!/bin/sh
# After the files UI test: the entry it trashed is in the system trash, as
# trash-cli lists it, and the script whose link was opened never ran.
#   after-check.sh RUN
set -eu
if [ -e "$1/script-ran" ]; then
    echo "after-check: the linked script was run" >&2
    exit 1
fi
if trash-list | grep -F "$1/home/" | grep -q "回收站测试.txt"; then
    exit 0
fi
echo "after-check: 回收站测试.txt is not listed by trash-list" >&2
trash-list >&2 || true
exit 1
