// A token flag defined beside its use: nothing checks that its bit is free.
#pragma once
constexpr unsigned TF_LOCAL_BIT = 0x2;
