#!/usr/bin/env bash
# Prints the path of the largest shared library on the machine.
find /usr/lib /lib /usr/local/lib /opt -xdev -type f -name '*.so*' -printf '%s %p\n' 2>/dev/null |
  sort -n | tail -1 | cut -d' ' -f2-
