// Placeholder: the sizes of the constraint-force solver's two scratch blocks,
// which the world allocates once; the solver task replaces them with the
// scalar and the SSE blocks themselves.
#ifndef PH_WORLD_SYSTEM_MATRIX_PARAM_H
#define PH_WORLD_SYSTEM_MATRIX_PARAM_H

class phSystemMatrixParam {
public:
    static int GetSize();
};

class phSystemMatrixParamSSE {
public:
    static int GetSize();
};

#endif
