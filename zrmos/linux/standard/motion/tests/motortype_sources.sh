#!/bin/sh
# Motor-type knowledge stays in the motor-type table: outside the table's file no controller
# source switches on a motor type, compares one with a number or looks it up in a list.
# Argument: the source tree.
root="$1"
table="zrmos/linux/standard/motion/src/motortype.cpp"
hits=$(cd "$root" && grep -rnE --include='*.cpp' --include='*.h' \
    -e 'switch *\([^)]*\b(motortype|mt)\b' \
    -e '\b(motortype|mt) *(==|!=|<=|>=|<|>) *-?[0-9]' \
    -e '[0-9] *(==|!=|<=|>=|<|>) *[a-z.>-]*\b(motortype|mt)\b' \
    -e '\b(motortype|mt) *, *\{' \
    zrmos | grep -v '/tests/' | grep -v "^$table:")
if [ -n "$hits" ]; then
    echo "motor types tested outside the motor-type table:"
    echo "$hits"
    exit 1
fi
echo "no motor-type tests outside $table"
