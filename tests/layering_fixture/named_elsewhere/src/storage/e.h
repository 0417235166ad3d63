// An error name defined beside its use instead of in the list.
#pragma once
constexpr int ERR_LOCAL_NAME = 5;
