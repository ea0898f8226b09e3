'a'
'b' $fn$ $x$ $fn$ N'z' ::int != =- +/*