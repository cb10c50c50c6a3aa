#!/bin/sh
# After the files UI test: the entry it trashed is in the system trash, as
# trash-cli lists it.
#   check-trash.sh RUN
set -eu
if trash-list | grep -F "$1/home/" | grep -q "回收站测试.txt"; then
    exit 0
fi
echo "check-trash: 回收站测试.txt is not listed by trash-list" >&2
trash-list >&2 || true
exit 1
