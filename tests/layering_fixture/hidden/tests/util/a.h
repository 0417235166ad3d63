// Hides the engine header of the same name.
#pragma once
