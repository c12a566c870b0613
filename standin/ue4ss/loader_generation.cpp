// Compiled once per generation: TVQ_LOADER_GENERATION is the LoaderGeneration's number.
#include "standin/ue4ss/loader_generation.hpp"

#ifndef TVQ_LOADER_GENERATION
#error "TVQ_LOADER_GENERATION names the loader generation this DLL stands in for"
#endif

namespace standin {

const GenerationTraits& loader_generation() {
    return generation_traits(static_cast<LoaderGeneration>(TVQ_LOADER_GENERATION));
}

}  // namespace standin
