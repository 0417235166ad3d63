// A header both trees name alike.
#pragma once
