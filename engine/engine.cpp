// placeholder so the engine library has a member until the loaders land
namespace {}
