#pragma once
// Placeholder; the engine's module interface replaces this.
