// The description bytes, from a file the build generates beside each module.
#pragma once

extern "C" const unsigned char tessel_description_bytes[];
extern "C" const unsigned int tessel_description_length;
