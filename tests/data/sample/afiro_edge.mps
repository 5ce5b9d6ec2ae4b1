NAME          AFIRO
ROWS
 N  OBJ
 L  R09
 E  R10
 L  X05
 L  X21
 E  R12
 L  R13
 L  X17
 L  X18
 L  X19
 L  X20
 L  R19
 E  R20
 L  X27
 L  X44
 E  R22
 E  R23
 L  X40
 L  X41
 L  X42
 L  X43
 L  X45
 L  X46
 L  X47
 L  X48
 L  X49
 L  X50
 L  X51
COLUMNS
    X01       OBJ       1e-07          R09       -1
    X01       R10       -1.06          X05       1
    X01       X48       0.301
    X02       OBJ       -0.4           R09       1
    X02       X21       -1
    X03       R09       1              X46       -1
    X04       R10       1              X50       1
    X06       R12       -1             R13       -1.06
    X06       X17       1              X49       0.301
    X07       R12       -1             R13       -1.06
    X07       X18       1              X49       0.313
    X08       OBJ       -0.4925909410911389 R12  -1
    X08       R13       -0.96          X19       1
    X08       X49       0.313
    X09       R12       -1             R13       -0.86
    X09       X20       1              X49       0.326
    X10       OBJ       -0.4260906796881502 X17  -1
    X10       X45       2.364
    X11       X18       -1             X45       2.386
    X12       X19       -1             X45       2.408
    X13       X20       -1             X45       2.429
    X14       OBJ       0.16492511222773415 X21  1.4
    X14       R12       1
    X15       R12       1              X47       -1
    X16       OBJ       1e-07          R13       1
    X16       X51       1
    X22       R19       -1             R20       -0.43
    X22       X27       1              X46       0.109
    X23       OBJ       -0.6           R19       1
    X23       X44       -1
    X24       R19       1              X48       -1
    X25       R19       1              X45       -1
    X26       OBJ       1e-07          R20       1
    X26       X50       1
    X28       R22       -0.43          R23       1
    X28       X40       1              X47       0.109
    X29       OBJ       1e-07          R22       -0.43
    X29       R23       1              X41       1
    X29       X47       0.108
    X30       OBJ       -1e-07         R22       -0.39
    X30       R23       1              X42       1
    X30       X47       0.108
    X31       R22       -0.37          R23       1
    X31       X43       1              X47       0.107
    X32       X40       -1             X45       2.191
    X33       X41       -1             X45       2.219
    X34       X42       -1             X45       2.249
    X35       X43       -1             X45       2.279
    X36       OBJ       -0.48          X44       1.4
    X36       R23       -1
    X37       R23       1              X49       -1
    X38       R22       1              X51       1
    X39       OBJ       9.999999800000001 R23    1
RHS
    RHS       R09       1e-07
    RHS       X05       80
    RHS       X21       -1e-07
    RHS       R13       1e-07
    RHS       X17       80.000008
    RHS       X19       -1e-07
    RHS       R19       -1e-07
    RHS       X27       504.5232459101179
    RHS       X44       -0.30353006083565093
    RHS       R23       44
    RHS       X40       258.6091205372501
    RHS       X43       1e-07
    RHS       X46       -1e-07
    RHS       X47       0.25385862525565805
    RHS       X50       310
    RHS       X51       300
RANGES
    RNG       R09       1e-07
    RNG       R13       1e-07
    RNG       R19       -1e-07
BOUNDS
 LO BND       X02       -1.52740183752278
 LO BND       X03       -1e-07
 LO BND       X08       1e-07
 LO BND       X10       0.858480829194632
 FX BND       X13       0
 LO BND       X14       -0.8089097367789098
 LO BND       X15       1e-07
 LO BND       X25       0.5728912276688782
 UP BND       X25       9.999999e+19
 LO BND       X26       -1.7170288127131186
 LO BND       X31       -1e-07
 UP BND       X33       99999980000001015808
 FX BND       X36       0
 LO BND       X39       1e-07
ENDATA
