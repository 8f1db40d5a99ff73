# Templates and defaults: the management, software information and project
# templates (the first two carry the program version), the empty plain
# database, config.ini and the standard fee templates beside the quota library.
quarno_pack_configured(bz/GL.sql BZ/GL.bgl)
quarno_pack_configured(bz/SoftInfo.sql BZ/SoftInfo.bxx)
quarno_pack(bz/XM.sql BZ/XM.bxm)
quarno_pack(bz/temp.sql BZ/temp.bls)
quarno_copy(config/config.ini config.ini)
quarno_pack(fees/线路管道工程.sql 定额库/标准费用/取费文件/线路管道工程.bqf)
quarno_pack(fees/设备安装工程.sql 定额库/标准费用/取费文件/设备安装工程.bqf)
quarno_pack(fees/标准.sql 定额库/标准费用/其他费文件/标准.btf)
