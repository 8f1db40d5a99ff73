# The sample quota library with its rate tables, the equipment and material libraries,
# the empty library template and the currency list.
quarno_pack(quota/广电定额2008版.sql 定额库/广电定额2008版.bde)
quarno_pack(equipment/通用设备材料库.sql 设备材料库/通用设备材料库.txsc)
quarno_pack(equipment/定额分析库.sql 设备材料库/定额分析库.txsc)
quarno_pack(equipment/小型建筑工程费.sql 设备材料库/小型建筑工程费.txsc)
quarno_pack(bz/SCK.sql BZ/SCK.bsc)
quarno_copy(config/ExchangeRate.dat ExchangeRate.dat)
